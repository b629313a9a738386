// Which desktop the program types into in a GNOME session: the extension's
// when it serves this program, X11 (XWayland) with a notice for the seller
// when it does not answer or serves another path. Each case looks for a
// window that only one of the two has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "desktop/gnome/gnome_desktop.h"
#include "desktop/open_desktop.h"
#include "transfer/listing_page.h"
#include "gnome_server.h"
#include "input_client.h"
#include "test_client.h"
#include "x_server.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;

TEST(OpenDesktopOnGnome, TakesTheExtensionWhenItServesAndX11WithANoticeWhenNot) {
    x11test::XServer xvfb;
    x11test::TestClient x11Client(xvfb.name());
    x11Client.CreateWindow("only on x11");
    setenv("DISPLAY", xvfb.name(), 1);
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);

    struct Case {
        const char* what;
        std::string served;  // empty: this test
        bool shell;          // false: a session bus without the Shell
        GnomeAccess access;
        const char* expected;
        DesktopNotice notice;
    };
    const Case cases[] = {
        {"the extension serves the program", "", true, GnomeAccess::Served, "only on wayland", DesktopNotice::Nothing},
        {"it serves another path", "/usr/bin/listoria-elsewhere", true, GnomeAccess::Refused, "only on x11",
         DesktopNotice::GnomeProgramNotInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gnometest::GnomeServer shell(c.served.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.served});
        waylandtest::InputClient waylandClient(shell.display());
        ASSERT_EQ(waylandClient.Command("window only on wayland"), "ok");
        std::this_thread::sleep_for(300ms);  // mapped by the Shell
        setenv("WAYLAND_DISPLAY", shell.display().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", shell.bus().c_str(), 1);
        GnomeAccess access = GnomeAccess::Missing;
        EXPECT_EQ(OpenGnomeDesktop(nullptr, &access) != nullptr, c.access == GnomeAccess::Served);
        EXPECT_EQ(access, c.access);
        DesktopNotice notice = c.notice == DesktopNotice::Nothing ? DesktopNotice::GnomeExtensionMissing
                                                                  : DesktopNotice::Nothing;
        auto desktop = OpenDesktop(&notice);
        ASSERT_TRUE(desktop);
        EXPECT_EQ(notice, c.notice);
        EXPECT_TRUE(desktop->FindWindowByTitle(c.expected));
        const std::string other = std::string(c.expected) == "only on x11" ? "only on wayland" : "only on x11";
        EXPECT_FALSE(desktop->FindWindowByTitle(other));
    }
    // No Shell on the session bus (not installed, switched off): the same
    // notice, whichever session bus is there.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    GnomeAccess access = GnomeAccess::Served;
    EXPECT_FALSE(OpenGnomeDesktop(nullptr, &access));
    EXPECT_EQ(access, GnomeAccess::Missing);
    DesktopNotice notice = DesktopNotice::Nothing;
    auto desktop = OpenDesktop(&notice);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(notice, DesktopNotice::GnomeExtensionMissing);
    EXPECT_TRUE(desktop->FindWindowByTitle("only on x11"));
    // Outside GNOME nothing is told.
    setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    unsetenv("WAYLAND_DISPLAY");
    notice = DesktopNotice::GnomeExtensionMissing;
    desktop = OpenDesktop(&notice);
    EXPECT_EQ(notice, DesktopNotice::Nothing);
}

// The installed program is served only after the seller's yes: its desktop
// opens (the extension answers it), sees no window and says no at
// MayTypeInto until the seller allows it in the Shell's dialog, which the
// run asks with the page's name.
TEST(GnomeAsksTheSeller, ARunGoesOnlyAfterTheYes) {
    gnometest::GnomeServer shell({"ask " + std::filesystem::canonical("/proc/self/exe").string()});
    waylandtest::InputClient page(shell.display());
    ASSERT_EQ(page.Command("window only on wayland"), "ok");
    GnomeAccess access = GnomeAccess::Missing;
    auto desktop = OpenGnomeDesktop(shell.bus().c_str(), &access);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(access, GnomeAccess::Served);
    EXPECT_TRUE(desktop->Windows().empty());
    gnometest::SellerKeyboard seller(shell.bus());
    const auto asked = [&] {
        return std::async(std::launch::async, [&] { return desktop->MayTypeInto(kListingPageName); });
    };
    auto no = asked();
    EXPECT_FALSE(seller.Answer(0xff1b /* Escape */, no));
    EXPECT_FALSE(desktop->FindWindowByTitle("only on wayland"));
    auto yes = asked();
    EXPECT_TRUE(seller.Answer(0xff0d /* Return */, yes));
    bool found = false;
    for (const auto until = std::chrono::steady_clock::now() + 3s;
         !(found = desktop->FindWindowByTitle("only on wayland").has_value()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(found);
}

// A refusal tells the seller what helps: a restart after an upgrade replaced
// the running program, the installed program otherwise.
TEST(GnomeRefusalNotice, TellsWhatHelps) {
    const std::pair<const char*, DesktopNotice> cases[] = {
        {"/usr/bin/listoria (deleted)", DesktopNotice::GnomeProgramReplaced},
        {"/home/seller/listoria/build/bin/listoria", DesktopNotice::GnomeProgramNotInstalled},
        {"/home/seller/listoria/build/bin/listoria (deleted)", DesktopNotice::GnomeProgramNotInstalled},
        {"/usr/bin/listoria-old (deleted)", DesktopNotice::GnomeProgramNotInstalled},
        {"", DesktopNotice::GnomeProgramNotInstalled},
    };
    for (const auto& [executable, notice] : cases) EXPECT_EQ(GnomeRefusalNotice(executable), notice) << executable;
}

}  // namespace
}  // namespace listoria
