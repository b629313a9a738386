// The window's event handlers. Each only forwards to the toolkit-neutral
// handler, inside the one catch, so no error can end the program and lose
// what the user typed.
#include "ui/preset_operations.h"
#include "win32/main_window.h"

void TForm1::FormCreate() {
    Run([this] { listoria::ui::FormCreate(*this); });
}

void TForm1::hozonClick() {
    Run([this] { listoria::ui::hozonClick(*this); });
}

void TForm1::nowChange() {
    Run([this] { listoria::ui::nowChange(*this); });
}

void TForm1::deleteClick() {
    Run([this] { listoria::ui::deleteClick(*this); });
}

// A new worker, running at once; the run begins once this handler has
// returned and the window looks at its messages again.
void TForm1::Button1Click() {
    Run([this] {
        // Room first: once the thread runs, nothing may fail before it is kept.
        workers_.reserve(workers_.size() + 1);
        auto worker = std::make_unique<TMyThread>(*this);
        transfer_thread = worker.get();
        workers_.push_back(std::move(worker));
    });
}

// A run keeps the GUI thread busy, so this only fires while a not-found box
// is open. The request sets the worker's flag, which nothing reads once the
// run has begun: a run always ends on its own.
void TForm1::FormActivate() {
    Run([this] {
        if (transferring == 1 && transfer_thread) transfer_thread->Terminate();
    });
}

void TForm1::yahoo_auctionClick() {
    Run([this] { OpenLink("yahoo_auction"); });
}

void TForm1::mymailClick() {
    Run([this] { OpenLink("mymail"); });
}

void TForm1::myurlClick() {
    Run([this] { OpenLink("myurl"); });
}
