// How the run tools of the benchmarks name a run's end in their one line.
#pragma once

#include "transfer/player.h"

namespace listoria::bench {

inline const char* PlayResultName(PlayResult result) {
    switch (result) {
    case PlayResult::Completed: return "completed";
    case PlayResult::FocusLost: return "focus-lost";
    case PlayResult::WindowClosed: return "window-closed";
    case PlayResult::ClipboardFailed: return "clipboard-failed";
    case PlayResult::DesktopFailed: return "desktop-failed";
    }
    return "?";
}

}  // namespace listoria::bench
