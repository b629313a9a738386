// The requests for the text a desktop serves on the clipboard, as its serving
// thread sees them, for the run's thread to read and wait on.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "desktop/desktop.h"

namespace listoria {

class ClipboardRequestLog {
public:
    // A new text is served: the requests for the one before are forgotten.
    void Clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
        reported_ = 0;
    }

    void Add(ClipboardReader reader, bool text) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({Clock::now(), reader, text});
        }
        added_.notify_all();
    }

    std::vector<ClipboardRequest> Requests() {
        std::lock_guard lock(mutex_);
        reported_ = requests_.size();
        return requests_;
    }

    // Returns once a request not yet returned by Requests() is there (true),
    // or at the deadline.
    bool WaitForNew(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return added_.wait_until(lock, deadline, [this] { return requests_.size() > reported_; });
    }

    // Whether a request not yet returned by Requests() is there.
    bool HasNew() {
        std::lock_guard lock(mutex_);
        return requests_.size() > reported_;
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<ClipboardRequest> requests_;
    std::size_t reported_ = 0;
};

}  // namespace listoria
