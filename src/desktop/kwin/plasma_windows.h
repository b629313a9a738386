// KWin's windows as its window management protocol reports them: title,
// state (active, maximised, ...) and the frame's geometry. Updated on the
// connection's thread; read under the connection's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace listoria::wayland {
class Connection;
}

namespace listoria::kwin {

class PlasmaWindows;

struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct PlasmaWindow {
    PlasmaWindows* list = nullptr;
    std::uint64_t id = 0;  // ours: KWin's own ids may be reused
    org_kde_plasma_window* proxy = nullptr;
    std::string uuid;      // KWin's, as its scripting knows the window
    std::string title;     // as KWin shows it: a repeated title gets " <2>", ...
    std::uint32_t state = 0;  // ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_* bits
    Rect frame;            // decoration included, in compositor coordinates
    bool complete = false;  // the initial state has been reported
};

class PlasmaWindows {
public:
    // The versions of KWin's window management this code can bind: at least
    // 13 (windows announced and asked for by uuid), at most what its
    // description knows (KWin 5.27 offers 16, 6.3 offers 18).
    static constexpr std::uint32_t kMinVersion = 13, kVersion = 18;
    // Binds the compositor's window management at the highest version both
    // know; nullptr when it offers none or only older than kMinVersion.
    static org_kde_plasma_window_management* Bind(wayland::Connection& connection);

    // Takes the manager (from Bind, not yet dispatched) and listens to it.
    explicit PlasmaWindows(org_kde_plasma_window_management* manager);
    ~PlasmaWindows();
    PlasmaWindows(const PlasmaWindows&) = delete;
    PlasmaWindows& operator=(const PlasmaWindows&) = delete;

    // The complete windows with their titles, oldest first.
    std::vector<TopLevelWindow> Windows() const;
    // nullptr once the window is unmapped.
    const PlasmaWindow* Get(std::uint64_t id) const;
    // Sets the states named in flags to those in state.
    void SetState(std::uint64_t id, std::uint32_t flags, std::uint32_t state);

private:
    static void OnShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t);
    static void OnWindow(void* data, org_kde_plasma_window_management*, std::uint32_t);
    static void OnWindowWithUuid(void* data, org_kde_plasma_window_management*, std::uint32_t kwinId,
                                 const char* uuid);
    static void OnUnmapped(void* data, org_kde_plasma_window*);

    org_kde_plasma_window_management* manager_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::unique_ptr<PlasmaWindow>> windows_;  // by id, in order of appearance
};

}  // namespace listoria::kwin
