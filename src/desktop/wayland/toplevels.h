// The compositor's toplevel windows as the foreign-toplevel protocol reports
// them: title, state (activated, maximised, fullscreen) and outputs. Updated
// on the connection's thread; read under the connection's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

struct wl_output;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace listoria::wayland {

class Toplevels;

struct Toplevel {
    Toplevels* list = nullptr;
    std::uint64_t id = 0;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string title;
    bool activated = false, maximised = false, fullscreen = false;
    std::vector<wl_output*> outputs;

    // Collected until the compositor's "done" makes them current together.
    std::string pendingTitle;
    std::vector<std::uint32_t> pendingState;
    bool complete = false;  // a first "done" has been seen
};

class Toplevels {
public:
    // Takes the manager (bound, not yet dispatched) and listens to it.
    explicit Toplevels(zwlr_foreign_toplevel_manager_v1* manager);
    ~Toplevels();
    Toplevels(const Toplevels&) = delete;
    Toplevels& operator=(const Toplevels&) = delete;

    // The complete toplevels with their titles, oldest first.
    std::vector<TopLevelWindow> Windows() const;
    // nullptr once the toplevel is closed.
    const Toplevel* Get(std::uint64_t id) const;

private:
    static void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1*);
    static void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1*);

    zwlr_foreign_toplevel_manager_v1* manager_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::unique_ptr<Toplevel>> toplevels_;  // by id, in order of appearance
};

}  // namespace listoria::wayland
