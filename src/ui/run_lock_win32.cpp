#include <windows.h>

#include "ui/run_lock.h"

namespace listoria::ui {
namespace {

// A named mutex of the user's logon session: Windows releases it when the
// program ends, however it ends. Owned by the thread that took it, which is
// the one that runs the transfer and lets it go.
class MutexLock final : public RunLock {
public:
    explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
    ~MutexLock() override {
        if (!mutex_) return;
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }

private:
    HANDLE mutex_;
};

}  // namespace

std::unique_ptr<RunLock> TryLockRun() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\io.github.listoria.run");
    if (!mutex) return std::make_unique<MutexLock>(nullptr);
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return std::make_unique<MutexLock>(mutex);
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? nullptr : std::make_unique<MutexLock>(nullptr);
}

}  // namespace listoria::ui
