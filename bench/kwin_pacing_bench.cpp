// Pacing benchmark on KWin: plays the default listing's whole transfer run
// through the KWin desktop into a recording window (framed by KWin, as
// Chromium is) on a private headless KWin that grants this program its
// protocols, and prints the rows of pacing_rows.h, with the key events timed
// by the stamps the window receives (KWin's clock as it delivers them).
//
//   listoria_kwin_pacing_bench [--runs N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "desktop/kwin/kwin_desktop.h"
#include "input_client.h"
#include "kwin_server.h"
#include "pacing_rows.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

int main(int argc, char** argv) {
    using namespace listoria;
    int runs = 1;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));

    try {
        kwintest::KWinServer kwin;
        // The click asks KWin's scripting, on KWin's bus, where the page's own area starts.
        setenv("DBUS_SESSION_BUS_ADDRESS", kwin.bus().c_str(), 1);
        waylandtest::InputClient client(kwin.display());
        if (client.Command("decorated " + std::string(kListingPageTitle)) != "ok") {
            std::fprintf(stderr, "the recording window did not open; see %s\n", kwin.log().c_str());
            return 2;
        }
        auto desktop = OpenKWinDesktop(kwin.display().c_str(), nullptr);
        const auto page = desktop ? desktop->FindWindowByTitle(kListingPageTitle) : std::nullopt;
        if (!page) {
            std::fprintf(stderr, "no KWin desktop or no page window; see %s\n", kwin.log().c_str());
            return 2;
        }
        const auto keyTimes = [&client] { return client.KeyTimes(); };
        return bench::PrintRows("kwin", *desktop, keyTimes, *page, runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
