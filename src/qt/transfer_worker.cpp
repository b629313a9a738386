#include "qt/transfer_worker.h"

#include <exception>

#include "qt/main_window.h"
#include "ui/transfer_frame.h"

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
    listoria::Desktop* desktop = form_.desktop();
    listoria::ui::TransferListing(form_, desktop, form_.transferring, form_.TakeDesktopNotice(), &form_.pageChecks());
}
