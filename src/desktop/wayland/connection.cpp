/*
 * Owns one Wayland connection and serializes access to it between an event thread and its callers.
 * The opening round trip fills the list of globals, and the event thread then alternates between
 * running queued tasks, flushing requests and dispatching events. The mutex is held throughout
 * that cycle except while the thread sleeps in poll, so a caller that gets the lock sees state
 * between batches of events. Handed-over tasks are counted, which is how a blocked caller learns
 * that its own has run.
 */
#include "desktop/wayland/connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace listoria::wayland {

void Connection::OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    self->globals_.push_back({name, interface, version});
    // Empty during Open, so the globals of the first round trip are only recorded and are found
    // later with Find or FindAll.
    if (self->onNewGlobal_) self->onNewGlobal_(self->globals_.back());
}

void Connection::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = static_cast<Connection*>(data)->globals_;
    globals.erase(std::remove_if(globals.begin(), globals.end(), [&](const Global& g) { return g.name == name; }),
                  globals.end());
}

Connection::Connection(wl_display* display) : display_(display) {}

std::unique_ptr<Connection> Connection::Open(const char* name) {
    wl_display* display = wl_display_connect(name);
    if (!display) return nullptr;
    std::unique_ptr<Connection> connection(new Connection(display));
    static const wl_registry_listener listener = {&Connection::OnGlobal, &Connection::OnGlobalRemove};
    connection->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(connection->registry_, &listener, connection.get());
    connection->callerQueue_ = wl_display_create_queue(display);
    connection->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The round trip delivers the announcements of the globals, so the listener has to be attached
    // before it. On failure the unique_ptr runs the destructor, which copes with members that were
    // never set.
    if (connection->wakeFd_ < 0 || wl_display_roundtrip(display) < 0) return nullptr;
    return connection;
}

Connection::~Connection() {
    if (thread_.joinable()) {
        {
            // Set under the lock and followed by a wake-up, because the loop may be asleep in poll
            // with no timeout. The join must come before the proxies and the display it uses are
            // torn down.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        Wake();
        thread_.join();
    }
    if (registry_) wl_registry_destroy(registry_);
    if (callerQueue_) wl_event_queue_destroy(callerQueue_);
    if (wakeFd_ >= 0) close(wakeFd_);
    wl_display_disconnect(display_);
}

std::optional<Connection::Global> Connection::Find(const char* interface, std::uint32_t minVersion) const {
    for (const Global& global : globals_)
        if (global.interface == interface && global.version >= minVersion) return global;
    return std::nullopt;
}

std::vector<Connection::Global> Connection::FindAll(const char* interface) const {
    std::vector<Global> found;
    for (const Global& global : globals_)
        if (global.interface == interface) found.push_back(global);
    return found;
}

void* Connection::Bind(const Global& global, const wl_interface* interface, std::uint32_t version) {
    // Asking for more than the compositor announced is a protocol error, which would end the
    // connection: a global at version 1 asked for at 2 is bound at 1.
    return wl_registry_bind(registry_, global.name, interface, std::min(global.version, version));
}

void Connection::Start() {
    std::lock_guard lock(mutex_);
    running_ = true;
    // Loop takes the same mutex first, so it cannot run a task before thread_ is assigned, and Run
    // can rely on comparing thread ids.
    thread_ = std::thread([this] { Loop(); });
}

bool Connection::Roundtrip() {
    // Once set, broken_ stays set, so later calls report failure too.
    if (wl_display_roundtrip(display_) < 0) broken_ = true;
    return !broken_;
}

// libwayland lets several threads wait for the socket at once: whichever
// reads hands each queue its events, so the event thread keeps dispatching.
bool Connection::SyncFromCaller() { return wl_display_roundtrip_queue(display_, callerQueue_) >= 0; }

bool Connection::Broken() const {
    std::lock_guard lock(mutex_);
    // The display's own error also covers failures seen by SyncFromCaller, which does not set
    // broken_.
    return broken_ || wl_display_get_error(display_) != 0;
}

void Connection::Wake() {
    const std::uint64_t one = 1;
    // The eventfd adds up its writes, so several wake-ups before the next poll merge into one. A
    // write refused because the counter is full loses nothing: the descriptor is readable already.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void Connection::Run(std::function<void()> task) {
    // On the event thread itself (which holds the lock already): run it here.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::unique_lock lock(mutex_);
    // With no thread (before Start, or after it ended with the connection): here too.
    if (!running_) {
        task();
        return;
    }
    // The queue holds a pointer to this call's parameter, so Run must not return before the task
    // has run.
    tasks_.push_back(&task);
    // The count at which this task is finished: with 5 tasks run and 2 waiting, pushing this one
    // makes 3, so its ticket is 8.
    const std::uint64_t ticket = tasksRun_ + tasks_.size();
    Wake();
    changed_.wait(lock, [&] { return tasksRun_ >= ticket || !running_; });
    // The thread ended before getting to it: its tasks are run here.
    if (tasksRun_ < ticket) RunTasks();
}

void Connection::RunTasks() {
    while (!tasks_.empty()) {
        std::function<void()>* task = tasks_.front();
        // Taken off before it runs and counted after. The lock is held across both steps, so no
        // other thread can compute a ticket in between, when the task is in neither number.
        tasks_.erase(tasks_.begin());
        (*task)();
        ++tasksRun_;
    }
}

void Connection::DispatchPending() {
    if (wl_display_dispatch_pending(display_) < 0) broken_ = true;
}

void Connection::Loop() {
    std::unique_lock lock(mutex_);
    while (!stop_ && !broken_) {
        RunTasks();
        changed_.notify_all();
        while (wl_display_prepare_read(display_) != 0) DispatchPending();
        // EAGAIN means the socket's buffer is full. What is left stays queued for a later turn, so
        // it does not count as a broken connection.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            // A successful prepare_read must be followed by read_events or cancel_read, or other
            // threads reading the display would wait on this one.
            wl_display_cancel_read(display_);
            broken_ = true;
            break;
        }
        // Released only for the sleep, so that callers can queue tasks and read state.
        lock.unlock();
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        lock.lock();
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(display_) < 0) broken_ = true;
        } else {
            wl_display_cancel_read(display_);
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // Reading resets the counter to zero; otherwise the next poll would return at once,
            // again and again.
            std::uint64_t count;
            [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
        }
        DispatchPending();
        changed_.notify_all();
    }
    // Runs what was queued before the loop ended, then clears running_ under the same lock, so
    // later calls to Run execute on their own thread.
    RunTasks();
    running_ = false;
    changed_.notify_all();
}

}  // namespace listoria::wayland
