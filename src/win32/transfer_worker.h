// The transfer worker: one per press of the transfer button, on a real Win32
// thread. Its body hands the whole run to the GUI thread with SendMessage and
// waits there until it is over, so the run executes on the GUI thread, the
// window takes no input meanwhile and runs never overlap.
#pragma once

#include <windows.h>

#include <atomic>

class TForm1;

class TMyThread {
public:
    // Starts the thread at once; throws std::system_error when the system
    // refuses to create it.
    explicit TMyThread(TForm1& form);
    // Waits for the thread's end (it has ended or is about to when released).
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // The transfer run. Executes on the GUI thread; reads the listing from the form.
    void TransferListing();

    // The termination request: sets the flag, which the thread reads once,
    // before its body; a run that has begun is not affected.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

private:
    static DWORD WINAPI ThreadProc(void* self);

    TForm1& form_;
    std::atomic<bool> terminated_{false};
    HANDLE thread_ = nullptr;
};
