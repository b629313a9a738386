// Plays a plan's actions in order against a desktop.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "desktop/desktop.h"
#include "transfer/actions.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

namespace listoria {

enum class PlayResult {
    Completed,        // every action played
    FocusLost,        // the focus left the target window; stopped in the wait or before the key it came at
    WindowClosed,     // the target window is gone; stopped in the wait or before the key it came at
    ClipboardFailed,  // the clipboard could not be taken; stopped at that paste
    DesktopFailed,    // activation, maximising, the click or a key event failed
};

struct PlayOutcome {
    PlayResult result = PlayResult::Completed;
    std::size_t stoppedAt = 0;          // the action the run stopped at; the plan's size when completed
    std::vector<std::size_t> unread;    // the clipboard actions whose text the page never read
    // The page's fields read back after a run that played every action, by
    // listing value, where the desktop could watch the page's controls.
    bool controlsRead = false;
    std::vector<NotedControl> readings;

    // Every action played and every pasted text read by the page.
    bool Delivered() const { return result == PlayResult::Completed && unread.empty(); }
};

// The paste hand-shake. A text stays on the clipboard until the page has read
// it: a request for the text by the page after the Ctrl+V (a request before
// it is somebody else's), then no request of any kind for
// kReadQuiet (the browser asks again and again for one paste, and drops the
// paste when the clipboard changes in between). A page that has not read
// within kReadBound of the Ctrl+V has missed the text; the run goes on.
// Measured with Chromium on X11 (17 requests per Ctrl+V): the widest gap
// inside one burst was 30 ms with the machine otherwise idle and 50 ms with
// two busy processes, the longest burst 220 ms. kReadQuiet keeps nearly
// twice the widest gap, and stays under the shortest planned time from a
// Ctrl+V to the next text (100 ms at the fastest speed) so that a prompt page
// costs the run nothing. A page that was slow to start reading keeps its own
// pace between reads too (on Wayland a lagging Chromium's second read came
// over 200 ms after its first): the quiet interval is never shorter than the
// time from the Ctrl+V to the page's first request.
// A page reads every paste the same way (Chromium on X11 asks for the text
// twice per Ctrl+V, on Wayland twice, on Windows once per format), and only
// its last read goes into the field: Chromium on X11, served a different text
// at each read, pasted what its second read got. Starved of processor time it
// paused up to 530 ms between its two reads with two busy processes beside it
// (over 800 ms in the worst run seen), and a second read after the next text
// was set pasted that text or nothing. So a paste whose text the page has read
// fewer times than it read one before in the run is waited for until the
// page has read it as often, within kReadBound; a text still short of that at
// the bound is named as unread, and the page's count drops to what it did.
// The run's first paste, with that count not yet known, ends kFirstReadQuiet
// after its last request, and teaches the count. That covers the gaps seen
// inside one paste with four busy processes (253 ms in 99 of 100 pastes, 314
// ms at most) but not every one measured: a first paste is still at risk on
// a machine busier than that. It costs a prompt page at most that interval
// once per run, beyond the pauses planned after the first paste (nothing in a
// full listing at the fastest speed, which pauses a second there).
inline constexpr std::chrono::milliseconds kReadQuiet{90};
inline constexpr std::chrono::milliseconds kFirstReadQuiet{400};
inline constexpr std::chrono::milliseconds kReadBound{2000};

// Plays the plan into the window. Before each key event it checks that the
// focus is still in the window; before a new text replaces one on the
// clipboard, and at the end, it waits for the page's reads of the last
// pasted text (only as long as the planned pauses have not already covered
// it). Its pauses and waits end as soon as the desktop sees the focus leave
// the window, and the run stops there. However the run ends, every key it
// pressed and did not release is released before returning.
PlayOutcome PlayPlan(const Plan& plan, Desktop& desktop, WindowId window);
// The same into the listing page found in its browser: the desktop is told
// how that browser takes the paste's Control with V. With the plan's steps,
// where the desktop can watch the page's controls, the control that has the
// focus as each step begins to set its field is noted under the step's
// listing value, and read back once every action has been played.
PlayOutcome PlayPlan(const Plan& plan, Desktop& desktop, const ListingPage& page,
                     const StepStarts* steps = nullptr);

}  // namespace listoria
