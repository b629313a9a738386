/*
 * Takes one transfer from the button press to its closing message, with every text shown through
 * the form. The run passes the desktop notice, the run lock, the permission to type and the search
 * for the page, and only then is the listing read, planned, played and compared with what the page
 * held afterwards. The flag and the lock cover the report's box too.
 */
#include "ui/transfer_frame.h"

#include <memory>
#include <optional>

#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "transfer/receipt.h"
#include "ui/page_checks.h"
#include "ui/run_lock.h"
#include "ui/run_report.h"

namespace listoria::ui {

std::string_view DesktopNoticeText(DesktopNotice notice) {
    switch (notice) {
    case DesktopNotice::Nothing: return {};
    case DesktopNotice::KWinGrantMissing: return kKWinGrantMissing;
    case DesktopNotice::GnomeExtensionMissing: return kGnomeExtensionMissing;
    case DesktopNotice::GnomeProgramNotInstalled: return kGnomeProgramNotInstalled;
    case DesktopNotice::GnomeProgramReplaced: return kGnomeProgramReplaced;
    }
    return {};
}

void TransferListing(Form& form, Desktop* desktop, int& transferring, DesktopNotice notice,
                     PageChecks* checks) noexcept {
    transferring = 1;
    try {
        if (const std::string_view text = DesktopNoticeText(notice); !text.empty()) form.Inform(text);
        // Held until the try block ends. On an error, unwinding releases it before kRunFailed is
        // shown.
        const std::unique_ptr<RunLock> lock = TryLockRun();
        if (!lock) {
            form.Inform(kAnotherWindowTransfers);
            transferring = 0;
            return;
        }
        if (desktop && !desktop->MayTypeInto(kListingPageName)) {
            form.Inform(kTypingNotAllowed);
            transferring = 0;
            return;
        }
        // A null desktop takes the not-found branch, so the dereferences below it are valid.
        const std::optional<ListingPage> page = desktop ? FindListingPage(*desktop) : std::nullopt;
        if (!page) {
            form.Inform(kListingPageNotFound);  // the flag stays 1 while the box is open
        } else {
            if (checks) OfferPageChecks(form, *desktop, *checks);
            StepStarts steps;
            // One snapshot feeds both the plan and the receipt, so the readings are compared with
            // what was meant to be typed.
            const ListingValues listing = form.Listing();
            const Plan plan = BuildTransferRun(listing, &steps, page->browser);
            const PlayOutcome outcome = PlayPlan(plan, *desktop, *page, &steps);
            const Receipt receipt = CompareWithListing(listing, outcome.readings);
            // Without readings the receipt has nothing to say, so null is passed instead.
            std::string report = RunReport(outcome, plan, steps, EntersRadioPairsAtFirst(page->browser),
                                           outcome.controlsRead ? &receipt : nullptr);
            if (const std::string_view unchecked = checks ? UncheckedNotice(*desktop, outcome, *checks) : "";
                !unchecked.empty())
                report += (report.empty() ? "" : "\r\n\r\n") + std::string(unchecked);
            if (!report.empty()) form.Inform(report);
        }
    } catch (...) {
        // An error escaping a desktop ends the run where it happened; its
        // keys have been released on the way out.
        try {
            form.Inform(kRunFailed);
        } catch (...) {
        }
    }
    // The early returns clear the flag themselves; every other path, errors included, ends here.
    transferring = 0;
}

}  // namespace listoria::ui
