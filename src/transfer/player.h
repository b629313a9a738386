// Plays a plan's actions in order against a desktop.
#pragma once

#include "desktop/desktop.h"
#include "transfer/actions.h"

namespace listoria {

enum class PlayResult {
    Completed,        // every action played
    FocusLost,        // the focus left the target window; stopped before the next key
    ClipboardFailed,  // the clipboard could not be taken; stopped at that paste
    DesktopFailed,    // activation, maximising, the click or a key event failed
};

// Plays the plan into the window. Before each key event it checks that the
// focus is still in the window. However the run ends, every key it pressed and
// did not release is released before returning.
PlayResult PlayPlan(const Plan& plan, Desktop& desktop, WindowId window);

}  // namespace listoria
