#include "app/transfer_worker.h"

#include <exception>

#include "app/main_window.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"

TMyThread::TMyThread(TForm1& form) : form_(form) {}

void TMyThread::run() {
    // A blocking queued call: the run executes on the GUI thread while this thread waits.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        &form_,
        [this, &error] {
            try {
                TransferListing();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // An error inside a run ends it without a message; the worker just ends.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
        }
    }
}

void TMyThread::TransferListing() {
    form_.transferring = 1;
    struct ClearFlag {
        int& flag;
        ~ClearFlag() { flag = 0; }
    } clearFlag{form_.transferring};

    const listoria::Plan plan = listoria::BuildTransferRun(form_.Listing());
    listoria::Desktop* desktop = form_.desktop();
    const std::optional<listoria::WindowId> page =
        desktop ? listoria::FindListingPage(*desktop) : std::nullopt;
    if (!page) {
        form_.prompter().Inform(QString::fromUtf8(listoria::kListingPageNotFound.data(),
                                                  listoria::kListingPageNotFound.size()));
        return;
    }
    listoria::PlayPlan(plan, *desktop, *page);
}
