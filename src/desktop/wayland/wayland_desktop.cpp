#include "desktop/wayland/wayland_desktop.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/sleep_until.h"
#include "desktop/wayland/clipboard.h"
#include "desktop/wayland/connection.h"
#include "desktop/wayland/focused_key.h"
#include "desktop/wayland/keymap.h"
#include "desktop/wayland/outputs.h"
#include "desktop/wayland/toplevels.h"
#include "desktop/wayland/transfer_keys.h"
#include "desktop/wayland/virtual_keyboard.h"
#include "data-control-client-protocol.h"
#include "foreign-toplevel-client-protocol.h"
#include "desktop/pacer.h"
#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"

namespace listoria {

namespace {

using namespace std::chrono_literals;
using wayland::Connection;

// Bounded waits for the compositor. Each returns as soon as its condition
// holds; the bound only keeps a stuck compositor from hanging the run.
constexpr auto kActivateWait = 2s;    // until the window is reported activated
constexpr auto kFullscreenWait = 2s;  // until the window is reported fullscreen
// A compositor with a maximised state reports it at once (within the round
// trip, or a frame later); one without it (sway) ignores the request and
// never answers, so the wait is short. A late answer costs little: the
// window goes fullscreen for the run as well, and stays maximised after it.
constexpr auto kMaximisedWait = 50ms;
// An event sent right after a new virtual device has been announced can be
// lost: the compositor is still setting the device up (sway re-sends the
// keyboard focus to pick up a new keyboard), and on a seat that had no
// pointer the clients have yet to take the seat's new pointer, so a click
// reaches nobody. A round trip and this short wait after creating the
// devices let their first events through.
constexpr auto kNewDeviceSettle = 50ms;

constexpr std::uint32_t kButtonPressed = 1, kButtonReleased = 0;

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevels = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwlr_data_control_manager_v1* clipboard = nullptr;
};

class WaylandDesktop final : public Desktop {
public:
    WaylandDesktop(std::unique_ptr<Connection> connection, const Globals& globals,
                   std::unique_ptr<wayland::Outputs> outputs, std::unique_ptr<wayland::VirtualKeymap> keymap)
        : connection_(std::move(connection)),
          seat_(globals.seat),
          keyboards_(globals.keyboards),
          pointerManager_(globals.pointers),
          keymap_(std::move(keymap)),
          outputs_(std::move(outputs)),
          toplevels_(std::in_place, globals.toplevels),
          clipboard_(std::in_place, *connection_, globals.clipboard, globals.seat) {
        // The toplevels and outputs, then what each of them announces.
        connection_->Roundtrip();
        connection_->Roundtrip();
        // The devices come with the desktop, long before a run's first key
        // or click: on a seat that had none, they are new to every client.
        keyboard_.emplace(keyboards_, seat_, *keymap_);
        for (const wayland::Output* output : outputs_->All()) MakePointer(output->proxy);
        if (connection_->Roundtrip()) std::this_thread::sleep_for(kNewDeviceSettle);
        connection_->Start();
    }

    ~WaylandDesktop() override {
        connection_->Call([&] {
            EndRunOnThread();
            keyboard_.reset();
            for (const VirtualPointer& pointer : pointers_) zwlr_virtual_pointer_v1_destroy(pointer.proxy);
            zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
            zwp_virtual_keyboard_manager_v1_destroy(keyboards_);
            outputs_.reset();
            clipboard_.reset();
            toplevels_.reset();
            wl_seat_destroy(seat_);
        });
    }

    // The windows oldest first: in the order the compositor announced them.
    std::vector<TopLevelWindow> Windows() override {
        return connection_->Call([&] {
            connection_->Roundtrip();  // windows that have just appeared or changed their title
            return toplevels_->Windows();
        });
    }

    bool Activate(WindowId id) override {
        const bool sent = connection_->Call([&] {
            const wayland::Toplevel* toplevel = toplevels_->Get(id);
            if (!toplevel) return false;
            zwlr_foreign_toplevel_handle_v1_activate(toplevel->handle, seat_);
            return connection_->Roundtrip();
        });
        return sent && connection_->WaitUntil(Clock::now() + kActivateWait, [&] {
            const wayland::Toplevel* toplevel = toplevels_->Get(id);
            return !toplevel || toplevel->activated;
        }) && HasFocus(id);
    }

    bool Maximise(WindowId id) override;
    bool Click(WindowId id, int x, int y) override;

    // The compositor's activated state: the window has the keyboard focus.
    // Before the first key after a pause, a round trip first: the window's
    // state comes as events, and a focus that moved just now must not be
    // read from the state before it. Keys sent back to back share that check.
    bool HasFocus(WindowId id) override {
        if (!unconfirmed_) connection_->Call([&] { return connection_->Roundtrip(); });
        auto lock = connection_->Lock();
        const wayland::Toplevel* toplevel = toplevels_->Get(id);
        return toplevel && toplevel->activated;
    }

    // Sent from the calling thread (the keyboard is touched by no event
    // handler), and confirmed together at the next pause: a hand-over or a
    // round trip per key would make each step of a run later on a busy machine.
    bool SendKey(Key key, bool down) override {
        if (!keyboard_->ok()) return false;
        keyboard_->Send(wayland::EvdevCode(key), down);
        unconfirmed_ = true;
        return wl_display_flush(connection_->display()) >= 0 || errno == EAGAIN;
    }

    // The first key after a pause leaves from the connection's thread right
    // after the round trip that read the focus (see wayland/focused_key.h).
    KeyDelivery SendKeyWhileFocused(WindowId id, Key key, bool down) override {
        return wayland::SendKeyWhileFocused(*connection_, !unconfirmed_, [&] { return ActivatedLocked(id); },
                                            [&] { return SendKey(key, down); });
    }

    // The pause starts once the compositor has handled the keys before it.
    void Pause(int ms) override {
        if (unconfirmed_) {
            unconfirmed_ = false;
            connection_->SyncFromCaller();
        }
        SleepUntil(pacer_.Deadline(ms, Clock::now()));
    }

    bool SetClipboardText(std::string_view utf8) override {
        return connection_->Call([&] { return clipboard_->SetText(utf8); });
    }

    std::vector<ClipboardRequest> ClipboardRequests() override { return clipboard_->Requests().Requests(); }

    void WaitForClipboardRequest(Clock::time_point deadline) override {
        if (unconfirmed_) {  // the Ctrl+V has reached the compositor
            unconfirmed_ = false;
            connection_->SyncFromCaller();
        }
        clipboard_->Requests().WaitForNew(deadline);
    }

    // The waits of a run end at the compositor's word that the window is no
    // longer activated, or gone: the state comes as events on the
    // connection's thread, which wake the waiting one.
    bool PauseWhileFocused(WindowId id, int ms) override {
        if (unconfirmed_) {
            unconfirmed_ = false;
            connection_->SyncFromCaller();
        }
        return !connection_->WaitUntil(pacer_.Deadline(ms, Clock::now()), [&] { return !ActivatedLocked(id); });
    }

    // The clipboard's requests come on the connection's thread too.
    bool WaitForClipboardRequestWhileFocused(WindowId id, Clock::time_point deadline) override {
        if (unconfirmed_) {  // the Ctrl+V has reached the compositor
            unconfirmed_ = false;
            connection_->SyncFromCaller();
        }
        bool lost = false;
        connection_->WaitUntil(deadline, [&] {
            lost = !ActivatedLocked(id);
            return lost || clipboard_->Requests().HasNew();
        });
        return !lost;
    }

    // Asked when the window has lost the focus: a round trip first, so that
    // a "closed" the compositor sent with the focus change is not missed.
    bool WindowExists(WindowId id) override {
        return connection_->Call([&] {
            connection_->Roundtrip();
            return toplevels_->Get(id) != nullptr;
        });
    }

    // Wayland tells a client nothing of the keyboard outside its own windows,
    // so the keys the user still holds cannot be waited for. They do not mix
    // with the run's keys either: the compositor keeps each keyboard's
    // modifiers apart, and the run's keys come from a keyboard of their own.
    void BeginRun() override { pacer_.Reset(); }

    void EndRun() override {
        pacer_.Reset();
        connection_->Call([&] {
            EndRunOnThread();
            connection_->Roundtrip();
        });
    }

private:
    struct VirtualPointer {
        wl_output* output;
        zwlr_virtual_pointer_v1* proxy;
    };

    // On the connection's thread (or before it starts): a pointer whose
    // absolute motion spans that output.
    zwlr_virtual_pointer_v1* MakePointer(wl_output* output) {
        auto* proxy = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(pointerManager_, seat_, output);
        pointers_.push_back({output, proxy});
        return proxy;
    }
    zwlr_virtual_pointer_v1* PointerOn(const wl_output* output) const {
        for (const VirtualPointer& pointer : pointers_)
            if (pointer.output == output) return pointer.proxy;
        return nullptr;
    }

    // With the state lock held.
    bool ActivatedLocked(WindowId id) const {
        const wayland::Toplevel* toplevel = toplevels_->Get(id);
        return toplevel && toplevel->activated;
    }

    bool Reported(WindowId id, bool wayland::Toplevel::*state) {
        auto lock = connection_->Lock();
        const wayland::Toplevel* toplevel = toplevels_->Get(id);
        return toplevel && toplevel->*state;
    }
    // Ends early when the window is gone or has lost the focus (the run
    // stops at the pause after it).
    bool WaitForState(WindowId id, bool wayland::Toplevel::*state, Clock::duration bound) {
        return connection_->WaitUntil(Clock::now() + bound, [&] {
            const wayland::Toplevel* toplevel = toplevels_->Get(id);
            return !toplevel || toplevel->*state || !toplevel->activated;
        }) && Reported(id, state);
    }
    // On the connection's thread: lets go of every key the run's keyboard
    // holds, and gives back the fullscreen the run set.
    void EndRunOnThread() {
        keyboard_->ReleaseAll();
        if (fullscreenedByRun_) {
            if (const wayland::Toplevel* toplevel = toplevels_->Get(*fullscreenedByRun_); toplevel && toplevel->fullscreen)
                zwlr_foreign_toplevel_handle_v1_unset_fullscreen(toplevel->handle);
            fullscreenedByRun_.reset();
        }
    }

    std::unique_ptr<Connection> connection_;
    wl_seat* seat_;
    zwp_virtual_keyboard_manager_v1* keyboards_;
    zwlr_virtual_pointer_manager_v1* pointerManager_;
    std::unique_ptr<wayland::VirtualKeymap> keymap_;
    // Optional only to be destroyed on the connection's thread, before it ends.
    std::unique_ptr<wayland::Outputs> outputs_;
    std::optional<wayland::Toplevels> toplevels_;
    std::optional<wayland::Clipboard> clipboard_;
    // Made with the desktop and kept: a keyboard coming or going makes the
    // compositor re-send the keyboard focus, and where it is the only one
    // (a headless session) takes the seat's keyboard from every client.
    std::optional<wayland::VirtualKeyboard> keyboard_;
    // One pointer per output (the protocol maps a pointer's absolute motion
    // to one output), made with the desktop, or at the first click on an
    // output that came later, and kept for the same reason; a button is never
    // left down (press and release go together).
    std::vector<VirtualPointer> pointers_;
    std::optional<WindowId> fullscreenedByRun_;
    bool unconfirmed_ = false;  // keys sent since the last round trip
    bool noMaximisedState_ = false;  // learnt once: the compositor ignores maximising
    Pacer pacer_;
};

// Maximised where the compositor has that state; fullscreen where it has not
// (sway), which the run gives back at its end, since a fullscreen window hides
// every other window of its workspace, the program's own included.
bool WaylandDesktop::Maximise(WindowId id) {
    {
        auto lock = connection_->Lock();
        const wayland::Toplevel* toplevel = toplevels_->Get(id);
        if (!toplevel) return false;
        if (toplevel->maximised || toplevel->fullscreen) return true;
    }
    if (!noMaximisedState_) {
        connection_->Call([&] {
            if (const wayland::Toplevel* toplevel = toplevels_->Get(id))
                zwlr_foreign_toplevel_handle_v1_set_maximized(toplevel->handle);
            connection_->Roundtrip();
        });
        if (WaitForState(id, &wayland::Toplevel::maximised, kMaximisedWait)) return true;
        if (!HasFocus(id)) return false;  // the wait ended for that: nothing learnt
        noMaximisedState_ = true;
    }
    connection_->Call([&] {
        if (const wayland::Toplevel* toplevel = toplevels_->Get(id))
            zwlr_foreign_toplevel_handle_v1_set_fullscreen(toplevel->handle, nullptr);
        connection_->Roundtrip();
    });
    if (!WaitForState(id, &wayland::Toplevel::fullscreen, kFullscreenWait)) return false;
    fullscreenedByRun_ = id;
    return true;
}

// The protocols tell no window's position; a maximised or fullscreen window's
// top-left is its output's, which the virtual pointer is placed on. A window
// in neither state is not clicked: the point would be a guess.
bool WaylandDesktop::Click(WindowId id, int x, int y) {
    return connection_->Call([&] {
        const wayland::Toplevel* toplevel = toplevels_->Get(id);
        if (!toplevel || !(toplevel->maximised || toplevel->fullscreen) || toplevel->outputs.empty()) return false;
        const wayland::Output* output = outputs_->Find(toplevel->outputs.front());
        if (!output) return false;
        const std::int32_t width = output->Width(), height = output->Height();
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        zwlr_virtual_pointer_v1* pointer = PointerOn(output->proxy);
        if (!pointer) {
            pointer = MakePointer(output->proxy);
            // Events before the compositor and the clients have taken the new device would be lost.
            if (!connection_->Roundtrip()) return false;
            std::this_thread::sleep_for(kNewDeviceSettle);
        }
        const auto time = wayland::EventTime();
        zwlr_virtual_pointer_v1_motion_absolute(pointer, time, static_cast<std::uint32_t>(x),
                                                static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width),
                                                static_cast<std::uint32_t>(height));
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, kButtonPressed);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, kButtonReleased);
        zwlr_virtual_pointer_v1_frame(pointer);
        // Handled in order with the keys that follow on this connection.
        return connection_->Roundtrip();
    });
}

}  // namespace

std::unique_ptr<Desktop> OpenWaylandDesktop(const char* displayName) {
    auto connection = Connection::Open(displayName);
    if (!connection) return nullptr;
    const auto seat = connection->Find("wl_seat");
    const auto toplevels = connection->Find("zwlr_foreign_toplevel_manager_v1", 2);
    const auto keyboards = connection->Find("zwp_virtual_keyboard_manager_v1");
    const auto pointers = connection->Find("zwlr_virtual_pointer_manager_v1", 2);
    const auto clipboard = connection->Find("zwlr_data_control_manager_v1");
    if (!seat || !toplevels || !keyboards || !pointers || !clipboard) return nullptr;
    std::unique_ptr<wayland::VirtualKeymap> keymap;
    try {
        keymap = std::make_unique<wayland::VirtualKeymap>(wayland::TransferKeys());
    } catch (const std::runtime_error&) {
        return nullptr;  // no xkb data to build it from
    }

    // The outputs first, so that the toplevels can name the ones they are on from the start.
    auto outputs = std::make_unique<wayland::Outputs>(*connection);
    Globals globals;
    globals.seat = static_cast<wl_seat*>(connection->Bind(*seat, &wl_seat_interface, 1));
    globals.toplevels = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection->Bind(*toplevels, &zwlr_foreign_toplevel_manager_v1_interface, 2));
    globals.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection->Bind(*keyboards, &zwp_virtual_keyboard_manager_v1_interface, 1));
    globals.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        connection->Bind(*pointers, &zwlr_virtual_pointer_manager_v1_interface, 2));
    globals.clipboard = static_cast<zwlr_data_control_manager_v1*>(
        connection->Bind(*clipboard, &zwlr_data_control_manager_v1_interface, 1));
    return std::make_unique<WaylandDesktop>(std::move(connection), globals, std::move(outputs), std::move(keymap));
}

}  // namespace listoria
