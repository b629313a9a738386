#include "ui/transfer_frame.h"

#include <optional>

#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"

namespace listoria::ui {

void TransferListing(Form& form, Desktop* desktop, int& transferring) noexcept {
    transferring = 1;
    try {
        const Plan plan = BuildTransferRun(form.Listing());
        const std::optional<WindowId> page = desktop ? FindListingPage(*desktop) : std::nullopt;
        if (!page)
            form.Inform(kListingPageNotFound);  // the flag stays 1 while the box is open
        else
            PlayPlan(plan, *desktop, *page);  // however it stopped, the user is not told
    } catch (...) {
        // An error inside a run ends it where it happened, without a message.
    }
    transferring = 0;
}

}  // namespace listoria::ui
