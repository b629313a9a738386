/*
 * Keeps a record for each compositor output and fills it from wl_output and, where available,
 * xdg-output events. Binding an output only sends the request: its sizes stay zero until the
 * connection has dispatched the answers. The listeners write straight into the record passed as
 * their data pointer, and Width and Height choose between the logical size and one computed from
 * the mode when they are called.
 */
#include "desktop/wayland/outputs.h"

#include <wayland-client.h>

#include <algorithm>

#include "xdg-output-client-protocol.h"

namespace listoria::wayland {

namespace {

// The pointer stays valid when outputs_ grows, because each Output is allocated on its own and
// only its unique_ptr moves.
Output& Of(void* data) { return *static_cast<Output*>(data); }

void OnGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t transform) {
    Of(data).transform = transform;
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    // An output may announce modes it is not using; only the current one describes its size.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    Of(data).modeWidth = width;
    Of(data).modeHeight = height;
}
// Each value takes effect as its event arrives, without waiting for the done event that closes a
// batch.
void OnOutputDone(void*, wl_output*) {}
void OnScale(void* data, wl_output*, std::int32_t factor) { Of(data).scale = factor; }
// Name and description events begin with version 4 of wl_output, above the version 2 bound in Add,
// but the listener's slots are filled all the same.
void OnName(void*, wl_output*, const char*) {}
void OnDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {&OnGeometry, &OnMode, &OnOutputDone, &OnScale, &OnName, &OnDescription};

void OnLogicalPosition(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    Of(data).logicalWidth = width;
    Of(data).logicalHeight = height;
}
void OnLogicalDone(void*, zxdg_output_v1*) {}
const zxdg_output_v1_listener kLogicalListener = {&OnLogicalPosition, &OnLogicalSize, &OnLogicalDone};

}  // namespace

// Without xdg-output: the mode, turned by the transform and divided by the
// integer scale (right unless the compositor scales by a fraction).
std::int32_t Output::Width() const {
    if (logicalWidth > 0) return logicalWidth;
    // Odd transforms are the quarter turns, which swap the sides: a 3840x2160 mode with transform
    // 1 and scale 2 is 2160 / 2 = 1080 wide and 3840 / 2 = 1920 high. The max keeps the divisor at
    // 1 or more.
    return (transform % 2 == 1 ? modeHeight : modeWidth) / std::max(scale, 1);
}

std::int32_t Output::Height() const {
    if (logicalHeight > 0) return logicalHeight;
    return (transform % 2 == 1 ? modeWidth : modeHeight) / std::max(scale, 1);
}

Outputs::Outputs(Connection& connection) : connection_(connection) {
    // Looked up before the outputs are added, because Add asks it for each output's logical size.
    if (const auto manager = connection.Find("zxdg_output_manager_v1"))
        manager_ = static_cast<zxdg_output_manager_v1*>(connection.Bind(*manager, &zxdg_output_manager_v1_interface, 1));
    for (const auto& global : connection.FindAll("wl_output")) Add(global);
    connection.OnNewGlobal([this](const Connection::Global& global) {
        if (global.interface == "wl_output") Add(global);
    });
}

Outputs::~Outputs() {
    // The handler captures this object, so it is removed before anything it uses is destroyed.
    connection_.OnNewGlobal(nullptr);
    for (auto& output : outputs_) {
        // The extension objects go before the wl_output they were made from.
        if (output->logical) zxdg_output_v1_destroy(output->logical);
        wl_output_destroy(output->proxy);
    }
    if (manager_) zxdg_output_manager_v1_destroy(manager_);
}

void Outputs::Add(const Connection::Global& global) {
    auto output = std::make_unique<Output>();
    // Version 2 is the first that sends the scale.
    output->proxy = static_cast<wl_output*>(connection_.Bind(global, &wl_output_interface, 2));
    wl_output_add_listener(output->proxy, &kOutputListener, output.get());
    if (manager_) {
        output->logical = zxdg_output_manager_v1_get_xdg_output(manager_, output->proxy);
        zxdg_output_v1_add_listener(output->logical, &kLogicalListener, output.get());
    }
    outputs_.push_back(std::move(output));
}

// Returns null for a proxy that is not in the list. The pointer stays owned by this object and is
// valid for as long as it lives, since entries are never erased.
const Output* Outputs::Find(const wl_output* proxy) const {
    for (const auto& output : outputs_)
        if (output->proxy == proxy) return output.get();
    return nullptr;
}

// The vector is a snapshot: outputs announced later are missing from it, while the sizes behind
// its pointers keep being updated.
std::vector<const Output*> Outputs::All() const {
    std::vector<const Output*> all;
    for (const auto& output : outputs_) all.push_back(output.get());
    return all;
}

}  // namespace listoria::wayland
