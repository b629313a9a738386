// The compositor's outputs and their sizes in logical pixels, the unit the
// virtual pointer's absolute motion is measured in. Outputs that appear later
// are taken in as they come. Updated on the connection's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/wayland/connection.h"

struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace listoria::wayland {

struct Output {
    wl_output* proxy = nullptr;
    zxdg_output_v1* logical = nullptr;
    std::int32_t modeWidth = 0, modeHeight = 0, scale = 1, transform = 0;
    std::int32_t logicalWidth = 0, logicalHeight = 0;  // from xdg-output, when the compositor has it

    std::int32_t Width() const;
    std::int32_t Height() const;
};

class Outputs {
public:
    // Binds every output the connection lists (and the xdg-output manager if
    // there is one), and every output announced later.
    explicit Outputs(Connection& connection);
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    const Output* Find(const wl_output* proxy) const;
    // Every output known so far, in the order announced.
    std::vector<const Output*> All() const;

private:
    void Add(const Connection::Global& global);

    Connection& connection_;
    zxdg_output_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace listoria::wayland
