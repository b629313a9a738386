// Which desktop the program types into: Wayland where WAYLAND_DISPLAY names a
// compositor that offers the protocols, X11 (DISPLAY, XWayland included)
// otherwise. Each case looks for a window that only one of the two has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/open_desktop.h"
#include "input_client.h"
#include "sway_server.h"
#include "test_client.h"
#include "x_server.h"

namespace listoria {
namespace {

TEST(OpenDesktop, TakesWaylandOnlyWhereTheCompositorAnswers) {
    waylandtest::SwayServer sway;
    x11test::XServer xvfb;
    waylandtest::InputClient waylandClient(sway.display());
    ASSERT_EQ(waylandClient.Command("window only on wayland"), "ok");
    x11test::TestClient x11Client(xvfb.name());
    x11Client.CreateWindow("only on x11");

    struct Case {
        const char* what;
        std::optional<std::string> waylandDisplay;  // nullopt: unset
        const char* expected;
    };
    const Case cases[] = {
        {"a wlroots session", sway.display(), "only on wayland"},
        {"an X11 session", std::nullopt, "only on x11"},
        {"an empty WAYLAND_DISPLAY", std::string(), "only on x11"},
        {"a Wayland session whose compositor does not answer", sway.display() + "-missing", "only on x11"},
    };
    setenv("DISPLAY", xvfb.name(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.waylandDisplay)
            setenv("WAYLAND_DISPLAY", c.waylandDisplay->c_str(), 1);
        else
            unsetenv("WAYLAND_DISPLAY");
        auto desktop = OpenDesktop();
        ASSERT_TRUE(desktop);
        EXPECT_TRUE(desktop->FindWindowByTitle(c.expected));
        const std::string other = std::string(c.expected) == "only on x11" ? "only on wayland" : "only on x11";
        EXPECT_FALSE(desktop->FindWindowByTitle(other));
    }
}

}  // namespace
}  // namespace listoria
