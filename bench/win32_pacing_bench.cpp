// Pacing benchmark for Windows (run under Wine here, by tests/win32/pacing-bench):
// plays a full listing's whole transfer run into the fake browser
// through the Win32 desktop and prints, per speed, the run's real duration
// over its planned pauses (target at most 1.005 on an idle machine with a
// page that reads at once), how far each pause came out from its plan (no
// pause shorter by more than 2 ms), and what the paste hand-shake adds per
// text: the time the run waited for the page's reads beyond the planned
// pauses, how long after its Ctrl+V the page read, and how long its reads of
// one text lasted (Windows asks us once per format and text). Each run is
// played twice in a row, with the hand-shake ("on") and with the player
// told that every text was read long ago ("off": the pauses alone, as
// before), so that the two ratios meet the same machine.
//
//   win32_pacing_bench [--machine LABEL] [--speed N] [--runs N] [--read-delay MS]
//
// LABEL only names the row (the busy processes are started from the Linux
// side); --read-delay makes the fake browser read each paste that late.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "desktop/win32/win32_desktop.h"
#include "listing/listing_values.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "win32_test_support.h"

namespace {

using namespace listoria;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What one pasted text cost and how the page read it.
struct TextTiming {
    double waited = 0;         // ms in the hand-shake (requests looked at, waits) before the next text
    double readAfter = -1;     // ms from the Ctrl+V to the page's last request; -1: never read
    double burst = 0;          // ms from the page's first request to its last
};

// The real desktop, timing each pause it is asked for and the hand-shake's
// calls, per text.
class TimingDesktop : public ForwardingDesktop {
public:
    using ForwardingDesktop::ForwardingDesktop;

    bool PauseWhileFocused(WindowId window, int ms) override {
        const auto start = Clock::now();
        const bool focused = real_.PauseWhileFocused(window, ms);
        shortfalls.push_back(ms - Ms(Clock::now() - start));
        return focused;
    }
    bool SendKey(Key key, bool down) override {
        if (key == Key::Control) control_ = down;
        if (key == Key::V && down && control_ && !texts.empty() && !pastedAt_) pastedAt_ = Clock::now();
        return real_.SendKey(key, down);
    }
    bool SetClipboardText(std::string_view t) override {
        Settle();
        texts.emplace_back();
        return real_.SetClipboardText(t);
    }
    // Only what the player itself fetched is looked at: fetching here too
    // would mark requests as reported before the player's wait.
    std::vector<ClipboardRequest> ClipboardRequests() override {
        const auto start = Clock::now();
        seen_ = real_.ClipboardRequests();
        // Without the hand-shake: the player sees a read long done, as if
        // the pauses alone were trusted, and the real requests are only noted.
        if (!handshake) {
            const auto noted = std::chrono::duration_cast<Clock::duration>(Clock::now() - start);
            if (!texts.empty()) texts.back().waited += Ms(noted);
            return {{Clock::time_point{}, ClipboardReader::Target, true}};
        }
        if (!texts.empty()) texts.back().waited += Ms(Clock::now() - start);
        return seen_;
    }
    bool WaitForClipboardRequestWhileFocused(WindowId window, Clock::time_point deadline) override {
        const auto start = Clock::now();
        const bool focused = real_.WaitForClipboardRequestWhileFocused(window, deadline);
        if (!texts.empty()) texts.back().waited += Ms(Clock::now() - start);
        return focused;
    }

    // The last text's reads, once the run is over.
    void Settle() {
        if (!texts.empty() && pastedAt_) {
            std::vector<Clock::time_point> page;
            for (const ClipboardRequest& r : seen_)
                if (r.reader != ClipboardReader::Other) page.push_back(r.at);
            if (!page.empty()) {
                texts.back().readAfter = Ms(page.back() - *pastedAt_);
                texts.back().burst = Ms(page.back() - page.front());
            }
        }
        seen_.clear();
        pastedAt_.reset();
    }

    bool handshake = true;
    std::vector<double> shortfalls;  // planned minus measured, ms, per pause
    std::vector<TextTiming> texts;

private:
    bool control_ = false;
    std::optional<Clock::time_point> pastedAt_;
    std::vector<ClipboardRequest> seen_;
};

// A full listing, as a seller fills it: every text (the description on
// several lines, in Japanese) and every box ticked.
ListingValues FullListing(int speed) {
    ListingValues values;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        const ValueSpec& spec = kValueTable[i];
        if (spec.kind == ValueKind::Text) values.SetText(i, std::string("1200 ") + std::string(spec.name));
        if (spec.kind == ValueKind::MultiLineText)
            values.SetText(i, "美品です。\r\n動作確認済み、付属品はすべて揃っています。\r\n落札後三日以内にご連絡ください。");
        if (spec.kind == ValueKind::Flag) values.SetFlag(i, true);
    }
    values.SetIndex(ValueIndex("sleep_time"), speed);
    return values;
}

struct Stats {
    double mean = 0, max = 0;
};
template <typename F>
Stats Over(const std::vector<TextTiming>& texts, F field) {
    Stats s;
    int n = 0;
    for (const TextTiming& t : texts) {
        const double v = field(t);
        if (v < 0) continue;
        s.mean += v;
        s.max = std::max(s.max, v);
        ++n;
    }
    if (n) s.mean /= n;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int onlySpeed = -1, runs = 3, readDelay = 0;
    std::string machine = "idle";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--speed")) onlySpeed = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--read-delay")) readDelay = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--machine")) machine = argv[i + 1];
    }
    const bool idle = machine == "idle";
    auto desktop = OpenWin32Desktop();
    std::vector<std::wstring> browserArguments;
    if (readDelay > 0) browserArguments = {L"--read-delay", std::to_wstring(readDelay)};
    testing::FakeBrowser browser(browserArguments);
    const std::optional<ListingPage> found = desktop ? FindListingPage(*desktop) : std::nullopt;
    const std::optional<WindowId> page = found ? std::optional(found->window) : std::nullopt;
    if (!desktop || !page) {
        std::fprintf(stderr, "no desktop or no browser window\n");
        return 1;
    }
    const std::string pageName = readDelay > 0 ? "reads " + std::to_string(readDelay) + " ms late" : "reads at once";
    std::printf("%-3s %-20s %-18s %-4s %9s %9s %7s %9s %5s %17s %17s %9s %6s\n", "d", "machine", "page", "h-s",
                "planned", "measured", "ratio", "worst_sh", "texts", "handshake/text", "read after Ctrl+V", "burst",
                "unread");
    std::printf("%-3s %-20s %-18s %-4s %9s %9s %7s %9s %5s %17s %17s %9s %6s\n", "ms", "", "", "", "ms", "ms", "", "ms",
                "", "mean/max ms", "mean/max ms", "max ms", "");
    bool ok = true;
    for (int speed = 0; speed <= 1; ++speed) {
        if (onlySpeed >= 0 && speed != onlySpeed) continue;
        // Each run twice in a row, with the hand-shake and without, so that
        // both meet the same machine: the difference is what it adds.
        for (int run = 0; run < runs; ++run) {
            for (const bool handshake : {true, false}) {
                const Plan plan = BuildTransferRun(FullListing(speed));
                long long planned = 0;
                for (const Action& a : plan)
                    if (a.type == Action::Type::Pause) planned += a.ms;
                TimingDesktop timing(*desktop);
                timing.handshake = handshake;
                const auto start = Clock::now();
                const PlayOutcome outcome = PlayPlan(plan, timing, *page);
                const double ms = Ms(Clock::now() - start);
                timing.Settle();
                const double worstShort = *std::max_element(timing.shortfalls.begin(), timing.shortfalls.end());
                const double ratio = ms / static_cast<double>(planned);
                const Stats waited = Over(timing.texts, [](const TextTiming& t) { return t.waited; });
                const Stats read = Over(timing.texts, [](const TextTiming& t) { return t.readAfter; });
                const Stats burst = Over(timing.texts, [](const TextTiming& t) { return t.burst; });
                // The targets hold for an idle machine and a prompt page.
                const bool timed = idle && readDelay == 0 && handshake;
                const bool rowOk = outcome.result == PlayResult::Completed && (!handshake || outcome.unread.empty()) &&
                                   (!timed || (ratio <= 1.005 && worstShort <= 2.0));
                std::printf("%-3d %-20s %-18s %-4s %9lld %9.1f %7.4f %9.2f %5zu %8.1f/%-8.1f %8.1f/%-8.1f %9.1f %6zu%s\n",
                            StepDelay(speed), machine.c_str(), pageName.c_str(), handshake ? "on" : "off", planned, ms,
                            ratio, worstShort, timing.texts.size(), waited.mean, waited.max, read.mean, read.max,
                            burst.max, outcome.unread.size(),
                            outcome.result != PlayResult::Completed ? "  (run did not complete)"
                            : rowOk                                 ? ""
                                                                    : "  (off target)");
                std::fflush(stdout);
                ok = ok && rowOk;
            }
        }
    }
    std::printf("%s\n", ok ? "within target" : "OUTSIDE TARGET");
    return ok ? 0 : 1;
}
