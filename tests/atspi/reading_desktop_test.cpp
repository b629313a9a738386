#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "desktop/atspi/reading_desktop.h"
#include "transfer/recording_desktop.h"

namespace listoria::atspi {
namespace {

// A typing desktop that checks the focus and sends a key in one step of its
// own (as the KWin and GNOME desktops do): the reading desktop must keep it.
class OneStepKeys : public RecordingDesktop {
public:
    int oneStepKeys = 0;
    KeyDelivery SendKeyWhileFocused(WindowId window, Key key, bool down) override {
        ++oneStepKeys;
        return RecordingDesktop::SendKeyWhileFocused(window, key, down);
    }
};

class ReadingDesktopTest : public testing::Test {
protected:
    void SetUp() override {
        // No accessibility bus to be found (nor a session bus to ask for one).
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        auto typing = std::make_unique<OneStepKeys>();
        typing->windows = {{7, "Yahoo!オークション：出品 - Chromium"}};
        typing_ = typing.get();
        desktop_ = std::make_unique<ReadingDesktop>(std::move(typing));
    }

    OneStepKeys* typing_ = nullptr;
    std::unique_ptr<ReadingDesktop> desktop_;
};

TEST_F(ReadingDesktopTest, KeysGoThroughTheTypingDesktopsOwnCheckAndSend) {
    ASSERT_TRUE(desktop_->Activate(7));
    EXPECT_EQ(desktop_->SendKeyWhileFocused(7, Key::Tab, true), Desktop::KeyDelivery::Sent);
    EXPECT_EQ(typing_->oneStepKeys, 1);
    EXPECT_EQ(desktop_->Windows(), typing_->windows);
}

TEST_F(ReadingDesktopTest, WithoutAnAccessibilityBusARunIsNotWatchedAndReadsNothing) {
    EXPECT_FALSE(desktop_->WatchControls(7));
    desktop_->NoteFocusedControl(0, ControlKind::Text);
    EXPECT_TRUE(desktop_->ReadNotedControls().empty());
}

TEST_F(ReadingDesktopTest, AWindowTheDesktopDoesNotListIsNotWatched) {
    setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus", 1);
    EXPECT_FALSE(desktop_->WatchControls(8));
    EXPECT_FALSE(desktop_->WatchControls(7));  // nor one whose bus cannot be reached
}

}  // namespace
}  // namespace listoria::atspi
