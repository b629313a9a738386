// Focus-stop benchmark for Windows (run under Wine here, by
// tests/win32/focus-stop-bench; focus_stop_rows.h): the run plays into the
// fake browser, and a window of this program's own takes the foreground
// from a thread of its own. The machine's load is made on the Linux side;
// --machine names it (anything but "idle" is held to the loaded target).
//
//   win32_focus_stop_bench [--machine LABEL] [--trials N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "desktop/win32/win32_desktop.h"
#include "focus_stop_rows.h"
#include "transfer/listing_page.h"
#include "win32_test_support.h"

int main(int argc, char** argv) {
    using namespace listoria;
    std::string machine = "idle";
    int trials = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--machine")) machine = argv[i + 1];
        else if (!std::strcmp(argv[i], "--trials")) trials = std::max(1, std::atoi(argv[i + 1]));
    }
    auto desktop = OpenWin32Desktop();
    testing::FakeBrowser browser;
    testing::OtherWindow other;
    const std::optional<ListingPage> page = desktop ? FindListingPage(*desktop) : std::nullopt;
    if (!page) {
        std::fprintf(stderr, "no desktop or no browser window\n");
        return 2;
    }
    const bench::Thief thief{[&other] { other.TakeForeground(); }};
    bench::PrintHeading();
    return bench::PrintRows("win32", machine.c_str(), machine != "idle", *desktop, thief, page->window, trials) ? 0 : 1;
}
