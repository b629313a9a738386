// The transfer button's handlers.
#include "app/main_window.h"
#include "app/transfer_worker.h"
#include "desktop/open_desktop.h"

void TForm1::Button1Click() {
    auto* worker = new TMyThread(*this);
    // A finished worker is released; transfer_thread then reads null.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    transfer_thread = worker;
    worker->start();
}

// A run blocks the GUI thread, so this only fires while a not-found box is open.
// The request sets the worker's interruption flag and nothing reads it: a run
// that has begun always ends on its own.
void TForm1::FormActivate() {
    if (transferring == 1 && transfer_thread) transfer_thread->requestInterruption();
}

listoria::Desktop* TForm1::desktop() {
    if (!desktop_) desktop_ = listoria::OpenDesktop();
    return desktop_.get();
}

void TForm1::SetDesktop(std::unique_ptr<listoria::Desktop> desktop) { desktop_ = std::move(desktop); }
