/*
 * Keeps a map of KWin's windows up to date from protocol events. The manager's window_with_uuid
 * event makes an entry and asks for that window's proxy; the proxy's own events then fill in
 * title, state and frame in place, and unmapped removes the entry. The reading methods show only
 * what the events dispatched so far have left, so a caller that needs fresh values makes a round
 * trip first.
 */
#include "desktop/kwin/plasma_windows.h"

#include <wayland-client.h>

#include "desktop/wayland/connection.h"
#include "plasma-window-management-client-protocol.h"

namespace listoria::kwin {

namespace {

PlasmaWindow& Of(void* data) { return *static_cast<PlasmaWindow*>(data); }

// Copied into the string: libwayland's argument is valid only while the handler runs.
void OnTitle(void* data, org_kde_plasma_window*, const char* title) { Of(data).title = title; }
void OnAppId(void*, org_kde_plasma_window*, const char*) {}
// The flags are the whole state, so they replace the old ones: a bit missing here has been
// switched off.
void OnState(void* data, org_kde_plasma_window*, std::uint32_t flags) { Of(data).state = flags; }
void OnDesktop(void*, org_kde_plasma_window*, std::int32_t) {}
void OnIconName(void*, org_kde_plasma_window*, const char*) {}
void OnInitialState(void* data, org_kde_plasma_window*) { Of(data).complete = true; }
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void* data, org_kde_plasma_window*, std::int32_t x, std::int32_t y, std::uint32_t width,
                std::uint32_t height) {
    Of(data).frame = {x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}
void OnIcon(void*, org_kde_plasma_window*) {}
void OnPid(void*, org_kde_plasma_window*, std::uint32_t) {}
void OnString(void*, org_kde_plasma_window*, const char*) {}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
void OnClientGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}

}  // namespace

PlasmaWindows::PlasmaWindows(org_kde_plasma_window_management* manager) : manager_(manager) {
    // libwayland keeps the pointer to this table, not a copy, so it must be static. Entries are
    // matched to the protocol's events by position, and ignored events still need a function: an
    // event that meets a null entry aborts the program.
    static const org_kde_plasma_window_management_listener listener = {
        &PlasmaWindows::OnShowDesktop, &PlasmaWindows::OnWindow,
        [](void*, org_kde_plasma_window_management*, wl_array*) {},
        [](void*, org_kde_plasma_window_management*, const char*) {},
        &PlasmaWindows::OnWindowWithUuid,
        [](void*, org_kde_plasma_window_management*) {}};
    org_kde_plasma_window_management_add_listener(manager_, &listener, this);
}

org_kde_plasma_window_management* PlasmaWindows::Bind(wayland::Connection& connection) {
    const auto global = connection.Find("org_kde_plasma_window_management", kMinVersion);
    if (!global) return nullptr;
    return static_cast<org_kde_plasma_window_management*>(
        connection.Bind(*global, &org_kde_plasma_window_management_interface, kVersion));
}

PlasmaWindows::~PlasmaWindows() {
    // The proxies go before the entries their listeners point at; the map frees those only after
    // this body.
    for (auto& [id, window] : windows_) org_kde_plasma_window_destroy(window->proxy);
    org_kde_plasma_window_management_destroy(manager_);
}

void PlasmaWindows::OnShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}

// From version 13 on KWin announces each window with its uuid (window_with_uuid);
// a plain window event would only name one of those a second time.
void PlasmaWindows::OnWindow(void*, org_kde_plasma_window_management*, std::uint32_t) {}

void PlasmaWindows::OnWindowWithUuid(void* data, org_kde_plasma_window_management* manager, std::uint32_t,
                                     const char* uuid) {
    auto* self = static_cast<PlasmaWindows*>(data);
    auto window = std::make_unique<PlasmaWindow>();
    window->list = self;
    // Ids only go up: if window 1 closes while 2 is open, the next gets 3, so an id a caller still
    // holds cannot come to mean another window.
    window->id = self->nextId_++;
    window->uuid = uuid;
    // By uuid: KWin 6 answers the numeric get_window with unmapped, and the
    // resources made that way crashed it once their windows went away.
    window->proxy = org_kde_plasma_window_management_get_window_by_uuid(manager, uuid);
    static const org_kde_plasma_window_listener listener = {
        &OnTitle, &OnAppId,   &OnState, &OnDesktop, &OnIconName, &PlasmaWindows::OnUnmapped,
        &OnInitialState, &OnParent, &OnGeometry, &OnIcon, &OnPid,
        &OnString, &OnString, &OnMenu, &OnString, &OnString, &OnString, &OnClientGeometry,
    };
    // The listener gets the PlasmaWindow's own address. Moving the unique_ptr into the map leaves
    // the object where it is, so that address holds until the entry is erased.
    org_kde_plasma_window_add_listener(window->proxy, &listener, window.get());
    self->windows_.emplace(window->id, std::move(window));
}

// The window is gone: its resource is destroyed on both sides, as KWin expects.
void PlasmaWindows::OnUnmapped(void* data, org_kde_plasma_window* proxy) {
    org_kde_plasma_window_destroy(proxy);
    PlasmaWindow& window = Of(data);
    // Frees the PlasmaWindow, so neither the reference above nor a pointer from Get() may be used
    // after this.
    window.list->windows_.erase(window.id);
}

std::vector<TopLevelWindow> PlasmaWindows::Windows() const {
    std::vector<TopLevelWindow> windows;
    // A window whose initial state is still on its way may have no title yet, so it is left out
    // here, though Get() already finds it.
    for (const auto& [id, window] : windows_)
        if (window->complete) windows.push_back({id, window->title});
    return windows;
}

const PlasmaWindow* PlasmaWindows::Get(std::uint64_t id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

void PlasmaWindows::SetState(std::uint64_t id, std::uint32_t flags, std::uint32_t state) {
    // Only a request: the stored state changes when KWin answers through OnState. A bit in flags
    // but not in state is switched off, and an id no longer in the map is ignored.
    if (const PlasmaWindow* window = Get(id)) org_kde_plasma_window_set_state(window->proxy, flags, state);
}

}  // namespace listoria::kwin
