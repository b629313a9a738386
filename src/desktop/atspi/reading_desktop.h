// A Linux desktop that also reads back what a run set, through the
// accessibility bus: whichever desktop types, the browser publishes its page
// there under its window's title.
#pragma once

#include <memory>

#include "desktop/atspi/page_reader.h"
#include "desktop/forwarding_desktop.h"

namespace listoria::atspi {

class ReadingDesktop final : public ForwardingDesktop {
public:
    explicit ReadingDesktop(std::unique_ptr<Desktop> typing);

    // The typing desktop's own check and key in one step, where it has one.
    KeyDelivery SendKeyWhileFocused(WindowId window, Key key, bool down) override {
        return real_.SendKeyWhileFocused(window, key, down);
    }
    bool WatchControls(WindowId window) override;
    void NoteFocusedControl(std::size_t key, ControlKind kind) override { reader_.NoteFocused(key, kind); }
    std::vector<NotedControl> ReadNotedControls() override { return reader_.Read(); }
    std::optional<int> NotedPlaceInGroup(std::size_t key) override { return reader_.PlaceInGroup(key); }
    ReadingSwitch PageReadingSwitch() override;
    bool SetPageReadingSwitch(bool on) override;

private:
    std::unique_ptr<Desktop> typing_;
    PageReader reader_;
};

}  // namespace listoria::atspi
