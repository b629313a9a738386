// Which desktop the program types into in a KWin session: KWin's protocols
// when it grants them, X11 (XWayland) with a notice for the seller when it
// does not. Each case looks for a window that only one of the two has.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/open_desktop.h"
#include "input_client.h"
#include "kwin_server.h"
#include "test_client.h"
#include "x_server.h"

namespace listoria {
namespace {

TEST(OpenDesktopOnKWin, TakesKWinWhenGrantedAndX11WithANoticeWhenNot) {
    x11test::XServer xvfb;
    x11test::TestClient x11Client(xvfb.name());
    x11Client.CreateWindow("only on x11");
    setenv("DISPLAY", xvfb.name(), 1);

    struct Case {
        const char* what;
        std::string granted;  // empty: this test
        const char* expected;
        DesktopNotice notice;
    };
    const Case cases[] = {
        {"KWin grants the program its protocols", "", "only on wayland", DesktopNotice::Nothing},
        {"KWin grants them to another path", "/usr/bin/listoria-elsewhere", "only on x11",
         DesktopNotice::KWinGrantMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kwintest::KWinServer kwin(c.granted);
        waylandtest::InputClient waylandClient(kwin.display());
        ASSERT_EQ(waylandClient.Command("window only on wayland"), "ok");
        setenv("WAYLAND_DISPLAY", kwin.display().c_str(), 1);
        DesktopNotice notice = DesktopNotice::KWinGrantMissing;
        if (c.notice == DesktopNotice::KWinGrantMissing) notice = DesktopNotice::Nothing;
        auto desktop = OpenDesktop(&notice);
        ASSERT_TRUE(desktop);
        EXPECT_EQ(notice, c.notice);
        EXPECT_TRUE(desktop->FindWindowByTitle(c.expected));
        const std::string other = std::string(c.expected) == "only on x11" ? "only on wayland" : "only on x11";
        EXPECT_FALSE(desktop->FindWindowByTitle(other));
    }
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace listoria
