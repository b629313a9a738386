#include "win32/transfer_worker.h"

#include <system_error>

#include "ui/transfer_frame.h"
#include "win32/main_window.h"

TMyThread::TMyThread(TForm1& form) : form_(form) {
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!thread_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateThread");
}

TMyThread::~TMyThread() {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

DWORD WINAPI TMyThread::ThreadProc(void* self) {
    auto* worker = static_cast<TMyThread*>(self);
    if (!worker->Terminated()) {
        // The hand-over: the GUI thread runs TransferListing when it next looks
        // at its messages, this thread waits until the run has returned.
        SendMessageW(worker->form_.window(), TForm1::kRunTransfer, 0, reinterpret_cast<LPARAM>(worker));
    }
    // Released by the GUI thread, which is the only one touching its workers.
    PostMessageW(worker->form_.window(), TForm1::kWorkerFinished, 0, reinterpret_cast<LPARAM>(worker));
    return 0;
}

// The run's errors end it without a message (the frame catches them).
void TMyThread::TransferListing() {
    listoria::ui::TransferListing(form_, form_.desktop(), form_.transferring);
}
