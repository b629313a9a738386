// The frame of one transfer run, as the transfer worker hands it to the GUI
// thread: the in-progress flag, the search for the listing page with its
// not-found message, and the run itself, which ends silently on any failure.
#pragma once

#include "desktop/desktop.h"
#include "ui/form.h"

namespace listoria::ui {

// Sets `transferring` to 1, looks for the listing page on the desktop (none
// when desktop is null) and either informs the user that it is missing or
// plays the form's listing into it. `transferring` is back at 0 when it
// returns, however the run ended; nothing escapes and nothing is reported
// beyond the not-found message.
void TransferListing(Form& form, Desktop* desktop, int& transferring) noexcept;

}  // namespace listoria::ui
