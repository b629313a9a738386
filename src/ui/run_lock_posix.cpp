#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ui/run_lock.h"

namespace listoria::ui {
namespace {

// An advisory lock on a file of the user's own: released by the kernel when
// the program ends, however it ends.
class FileLock final : public RunLock {
public:
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock() override {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

// The user's runtime directory (private to the user), else their cache:
// never a folder other users can write to.
std::string LockPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/listoria-run.lock";
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::string(cache) + "/listoria-run.lock";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.cache/listoria-run.lock";
    return {};
}

}  // namespace

std::unique_ptr<RunLock> TryLockRun() {
    const std::string path = LockPath();
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::make_unique<FileLock>(-1);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? nullptr : std::make_unique<FileLock>(-1);
    }
    return std::make_unique<FileLock>(fd);
}

}  // namespace listoria::ui
