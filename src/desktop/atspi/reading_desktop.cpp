#include "desktop/atspi/reading_desktop.h"

#include <utility>

#include "desktop/atspi/bus_launcher.h"

namespace listoria::atspi {

// The base keeps a reference to the object typing_ then owns.
ReadingDesktop::ReadingDesktop(std::unique_ptr<Desktop> typing)
    : ForwardingDesktop(*typing), typing_(std::move(typing)) {}

bool ReadingDesktop::WatchControls(WindowId window) {
    for (const TopLevelWindow& shown : real_.Windows())
        if (shown.id == window) return reader_.Watch(shown.title);
    return false;
}

Desktop::ReadingSwitch ReadingDesktop::PageReadingSwitch() {
    const std::optional<bool> on = ReadAccessibilitySwitch();
    if (!on) return ReadingSwitch::Missing;
    return *on ? ReadingSwitch::On : ReadingSwitch::Off;
}

bool ReadingDesktop::SetPageReadingSwitch(bool on) {
    if (!SetAccessibilitySwitch(on)) return false;
    // Firefox joins the bus within a second of the switch: the next run
    // waits for its window there.
    if (on) reader_.ExpectNewcomers();
    return true;
}

}  // namespace listoria::atspi
