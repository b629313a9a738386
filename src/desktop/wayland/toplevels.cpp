/*
 * Mirrors the compositor's windows in a map of records that libwayland's callbacks fill through
 * their user-data pointer. Each new handle gets its record and listener at once. Title and states
 * then gather in pending fields until OnDone copies them over, while output changes and a lost
 * activation count immediately. Windows lists only records that have had a first "done"; Get also
 * returns one still waiting for it.
 */
#include "desktop/wayland/toplevels.h"

#include <wayland-client.h>

#include <algorithm>

#include "foreign-toplevel-client-protocol.h"

namespace listoria::wayland {

namespace {

Toplevel& Of(void* data) { return *static_cast<Toplevel*>(data); }

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) { Of(data).pendingTitle = title; }
// Ignored, but the entry must exist: libwayland aborts the program when an event meets a null
// listener function.
void OnAppId(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void OnOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
    // A window spanning two outputs lists both in the order it entered them; a click uses the
    // front one.
    Of(data).outputs.push_back(output);
}

void OnOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
    auto& outputs = Of(data).outputs;
    outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
}

void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
    Toplevel& toplevel = Of(data);
    const auto* begin = static_cast<const std::uint32_t*>(state->data);
    // The size is in bytes, so 8 bytes give two states. The new set replaces the old one, and an
    // empty array therefore also means not activated.
    toplevel.pendingState.assign(begin, begin + state->size / sizeof(std::uint32_t));
    // A lost focus counts at once: wlroots sends the "done" that completes
    // the state only when its event loop idles, after other clients' requests
    // (our keys among them) may have been handled.
    if (std::find(toplevel.pendingState.begin(), toplevel.pendingState.end(),
                  ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) == toplevel.pendingState.end())
        toplevel.activated = false;
}

}  // namespace

Toplevels::Toplevels(zwlr_foreign_toplevel_manager_v1* manager) : manager_(manager) {
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {&Toplevels::OnToplevel, &Toplevels::OnFinished};
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
}

Toplevels::~Toplevels() {
    // The handles go before the map frees the records their listeners point to.
    for (auto& [id, toplevel] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    // stop asks for a "finished"; nothing waits for it, the proxy just goes.
    if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
}

void Toplevels::OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<Toplevels*>(data);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->list = self;
    // Ids count up and are not reused, so an id kept after its window closed finds nothing instead
    // of another window.
    toplevel->id = self->nextId_++;
    toplevel->handle = handle;
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        &OnTitle, &OnAppId, &OnOutputEnter, &OnOutputLeave, &OnState, &Toplevels::OnDone, &Toplevels::OnClosed,
    };
    // The listener keeps the record's raw address. Moving the unique_ptr into the map leaves the
    // record where it is, so the address holds until OnClosed erases it.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, toplevel.get());
    self->toplevels_.emplace(toplevel->id, std::move(toplevel));
}

void Toplevels::OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<Toplevels*>(data);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    // Keeps the destructor from destroying the proxy a second time.
    self->manager_ = nullptr;
}

void Toplevels::OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Toplevel& toplevel = Of(data);
    // The pending values are kept, so a "done" after a state change alone just copies the same
    // title again.
    toplevel.title = toplevel.pendingTitle;
    const auto has = [&](std::uint32_t state) {
        return std::find(toplevel.pendingState.begin(), toplevel.pendingState.end(), state) !=
               toplevel.pendingState.end();
    };
    toplevel.activated = has(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED);
    toplevel.maximised = has(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED);
    toplevel.fullscreen = has(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN);
    toplevel.complete = true;
}

void Toplevels::OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    Toplevel& toplevel = Of(data);
    // This frees the record itself; nothing may touch toplevel afterwards.
    toplevel.list->toplevels_.erase(toplevel.id);
}

std::vector<TopLevelWindow> Toplevels::Windows() const {
    std::vector<TopLevelWindow> windows;
    for (const auto& [id, toplevel] : toplevels_)
        if (toplevel->complete) windows.push_back({id, toplevel->title});
    return windows;
}

// The map keeps ownership and the pointer dangles once the window closes, so look the id up again
// after each release of the lock.
const Toplevel* Toplevels::Get(std::uint64_t id) const {
    const auto it = toplevels_.find(id);
    return it != toplevels_.end() ? it->second.get() : nullptr;
}

}  // namespace listoria::wayland
