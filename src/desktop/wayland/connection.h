// One connection to the compositor with a thread of its own that reads and
// dispatches its events, so that the compositor is answered (clipboard
// requests, state changes) while the GUI thread sleeps in a run's pauses.
// Work that touches what the event handlers keep runs on that thread: other
// threads hand it over with Call() and read that state under Lock(). Only
// sending requests on objects no handler touches (the run's keys) and
// SyncFromCaller() are done by the calling thread itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_interface;

namespace listoria::wayland {

class Connection {
public:
    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };

    // Connects (nullptr: $WAYLAND_DISPLAY) and lists the compositor's globals;
    // nullptr when there is no compositor. The thread starts with Start().
    static std::unique_ptr<Connection> Open(const char* name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_; }
    // The first global of that interface with at least that version.
    std::optional<Global> Find(const char* interface, std::uint32_t minVersion = 1) const;
    std::vector<Global> FindAll(const char* interface) const;
    // Binds the global at min(its version, version).
    void* Bind(const Global& global, const wl_interface* interface, std::uint32_t version);

    // Called (on the event thread, lock held) for every global announced from
    // now on; nullptr stops it.
    void OnNewGlobal(std::function<void(const Global&)> handler) { onNewGlobal_ = std::move(handler); }

    // Starts the event thread. Before it, the opening thread may make calls.
    void Start();

    // Runs fn on the event thread with the state lock held, and returns its
    // result once it has run.
    template <class F>
    auto Call(F&& fn) -> std::invoke_result_t<F&> {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            Run([&] { fn(); });
        } else {
            std::optional<Result> result;
            Run([&] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

    // On the event thread (inside Call or a handler): sends what is queued and
    // waits until the compositor has handled it. False once the connection broke.
    bool Roundtrip();
    // On one thread other than the event thread: waits until the compositor
    // has handled every request sent so far, without a hand-over.
    bool SyncFromCaller();
    // Whether the connection has failed (the compositor went away or refused a request).
    bool Broken() const;

    // The state lock, for reading what the event handlers keep.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mutex_); }
    // Waits (holding the lock between checks) until done() holds or the time
    // is up; done() is checked after every batch of events.
    template <class Done>
    bool WaitUntil(std::chrono::steady_clock::time_point until, Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, until, [&] { return done() || broken_; }) && !broken_;
    }

private:
    explicit Connection(wl_display* display);
    void Run(std::function<void()> task);
    void Loop();
    void Wake();
    void DispatchPending();  // lock held
    void RunTasks();         // lock held

    static void OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_event_queue* callerQueue_ = nullptr;  // SyncFromCaller's answers
    std::vector<Global> globals_;
    std::function<void(const Global&)> onNewGlobal_;
    int wakeFd_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void()>*> tasks_;  // lock held
    std::uint64_t tasksRun_ = 0;                 // lock held
    bool stop_ = false;                          // lock held
    bool broken_ = false;                        // lock held
    bool running_ = false;                       // lock held
};

}  // namespace listoria::wayland
