// The window's event handlers. Each only forwards to the toolkit-neutral
// handler, inside the one catch, so no error can end the program and lose
// what the user typed.
#include "qt/main_window.h"
#include "qt/transfer_worker.h"
#include "desktop/open_desktop.h"
#include "ui/preset_operations.h"
#include "ui/run_handler.h"

void TForm1::Handle(const std::function<void()>& handler) { listoria::ui::RunHandler(*this, handler); }

void TForm1::FormCreate() {
    Handle([this] { listoria::ui::FormCreate(*this); });
}

void TForm1::hozonClick() {
    EnsurePresetsListed();
    Handle([this] { listoria::ui::hozonClick(*this); });
}

void TForm1::nowChange(int /*index*/) {
    EnsurePresetsListed();
    Handle([this] { listoria::ui::nowChange(*this); });
}

void TForm1::deleteClick() {
    EnsurePresetsListed();
    Handle([this] { listoria::ui::deleteClick(*this); });
}

void TForm1::Button1Click() {
    Handle([this] {
        auto* worker = new TMyThread(*this);
        // A finished worker is released; transfer_thread then reads null.
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        transfer_thread = worker;
        worker->start();
    });
}

// A run blocks the GUI thread, so this only fires while a not-found box is open.
// The request sets the worker's interruption flag and nothing reads it: a run
// that has begun always ends on its own.
void TForm1::FormActivate() {
    Handle([this] {
        if (transferring == 1 && transfer_thread) transfer_thread->requestInterruption();
    });
}

void TForm1::yahoo_auctionClick() {
    Handle([this] { OpenLink("yahoo_auction"); });
}

void TForm1::mymailClick() {
    Handle([this] { OpenLink("mymail"); });
}

void TForm1::myurlClick() {
    Handle([this] { OpenLink("myurl"); });
}

listoria::Desktop* TForm1::desktop() {
    if (!desktop_) desktop_ = listoria::OpenDesktop(&desktopNotice_);
    return desktop_.get();
}

void TForm1::SetDesktop(std::unique_ptr<listoria::Desktop> desktop) { desktop_ = std::move(desktop); }
