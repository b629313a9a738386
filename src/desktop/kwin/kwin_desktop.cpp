#include "desktop/kwin/kwin_desktop.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "data-control-client-protocol.h"
#include "desktop/kwin/client_area.h"
#include "desktop/kwin/plasma_windows.h"
#include "desktop/pacer.h"
#include "desktop/sleep_until.h"
#include "desktop/wayland/clipboard.h"
#include "desktop/wayland/connection.h"
#include "desktop/wayland/focused_key.h"
#include "desktop/wayland/transfer_keys.h"
#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

namespace listoria {

namespace {

using namespace std::chrono_literals;
using kwin::PlasmaWindow;
using wayland::Connection;

constexpr std::uint32_t kActive = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
constexpr std::uint32_t kMaximised = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
constexpr std::uint32_t kPressed = 1, kReleased = 0;

// The height of the title bar KWin's default decoration (Breeze, default
// font, scale 1) draws above a window's own area, measured here: what the
// click counts when KWin's scripting cannot tell (client_area.h).
constexpr int kTitleBar = 37;

// Bounded waits for the compositor; each returns as soon as its condition holds.
constexpr auto kActivateWait = 2s;  // until the window is reported active
constexpr auto kMaximiseWait = 2s;  // until it is reported maximised, at its new size
// KWin loses the first key sent right after authenticate now and then (3 of
// 9 tries here); this long a wait after it let every first key through.
constexpr auto kAuthenticateSettle = 200ms;

struct Globals {
    wl_seat* seat = nullptr;
    org_kde_plasma_window_management* windows = nullptr;
    org_kde_kwin_fake_input* input = nullptr;
    zwlr_data_control_manager_v1* clipboard = nullptr;
};

class KWinDesktop final : public Desktop {
public:
    KWinDesktop(std::unique_ptr<Connection> connection, const Globals& globals)
        : connection_(std::move(connection)),
          seat_(globals.seat),
          input_(globals.input),
          windows_(std::in_place, globals.windows),
          clipboard_(std::in_place, *connection_, globals.clipboard, globals.seat) {
        org_kde_kwin_fake_input_authenticate(input_, "Listoria", "出品ページへの入力");
        // The windows, then what each of them reports.
        connection_->Roundtrip();
        connection_->Roundtrip();
        std::this_thread::sleep_for(kAuthenticateSettle);
        connection_->Start();
    }

    ~KWinDesktop() override {
        ReleaseHeld();
        connection_->Call([&] {
            org_kde_kwin_fake_input_destroy(input_);
            clipboard_.reset();
            windows_.reset();
            wl_seat_destroy(seat_);
            connection_->Roundtrip();
        });
    }

    // The windows oldest first: in the order KWin announced them.
    std::vector<TopLevelWindow> Windows() override {
        return connection_->Call([&] {
            connection_->Roundtrip();  // windows that have just appeared or changed their title
            return windows_->Windows();
        });
    }

    bool Activate(WindowId id) override {
        const bool sent = connection_->Call([&] {
            if (!windows_->Get(id)) return false;
            windows_->SetState(id, kActive, kActive);
            return connection_->Roundtrip();
        });
        return sent && WaitFor(id, kActivateWait, [](const PlasmaWindow& w) { return (w.state & kActive) != 0; }) &&
               HasFocus(id);
    }

    // KWin's own maximised state: the frame fills the work area. Returns once
    // the window has its new size, so that the click lands where it should.
    bool Maximise(WindowId id) override {
        kwin::Rect before;
        {
            auto lock = connection_->Lock();
            const PlasmaWindow* window = windows_->Get(id);
            if (!window) return false;
            if (window->state & kMaximised) return true;
            before = window->frame;
        }
        connection_->Call([&] {
            windows_->SetState(id, kMaximised, kMaximised);
            connection_->Roundtrip();
        });
        // A focus that left meanwhile ends the wait: the run stops at the pause after it.
        const auto maximised = [&](const PlasmaWindow& w) { return (w.state & kMaximised) && !(w.frame == before); };
        if (!WaitFor(id, kMaximiseWait, [&](const PlasmaWindow& w) { return !(w.state & kActive) || maximised(w); }))
            return false;
        auto lock = connection_->Lock();
        const PlasmaWindow* window = windows_->Get(id);
        return window && maximised(*window);
    }

    bool Click(WindowId id, int x, int y) override;

    // KWin's active window has the keyboard focus. Before the first key
    // after a pause, a round trip first: the window's state comes as events,
    // and a focus that moved just now must not be read from the state before
    // it. Keys sent back to back share that check.
    bool HasFocus(WindowId id) override {
        if (!unconfirmed_) connection_->Call([&] { return connection_->Roundtrip(); });
        auto lock = connection_->Lock();
        const PlasmaWindow* window = windows_->Get(id);
        return window && (window->state & kActive);
    }

    // Sent from the calling thread (no event handler touches the fake input)
    // and confirmed together at the next pause. The evdev code is the key's
    // place: KWin reads it with the session's layout, so Control with the key
    // at V's place is what a user's Control+V is on any layout.
    bool SendKey(Key key, bool down) override {
        const std::uint32_t code = wayland::EvdevCode(key);
        org_kde_kwin_fake_input_keyboard_key(input_, code, down ? kPressed : kReleased);
        if (down)
            held_.insert(code);
        else
            held_.erase(code);
        unconfirmed_ = true;
        return wl_display_flush(connection_->display()) >= 0 || errno == EAGAIN;
    }

    // The first key after a pause leaves from the connection's thread right
    // after the round trip that read the focus (see wayland/focused_key.h).
    KeyDelivery SendKeyWhileFocused(WindowId id, Key key, bool down) override {
        return wayland::SendKeyWhileFocused(*connection_, !unconfirmed_, [&] { return ActiveLocked(id); },
                                            [&] { return SendKey(key, down); });
    }

    // The pause starts once the compositor has handled the keys before it.
    void Pause(int ms) override {
        Confirm();
        SleepUntil(pacer_.Deadline(ms, Clock::now()));
    }

    bool SetClipboardText(std::string_view utf8) override {
        return connection_->Call([&] { return clipboard_->SetText(utf8); });
    }

    std::vector<ClipboardRequest> ClipboardRequests() override { return clipboard_->Requests().Requests(); }

    void WaitForClipboardRequest(Clock::time_point deadline) override {
        Confirm();  // the Ctrl+V has reached the compositor
        clipboard_->Requests().WaitForNew(deadline);
    }

    // The waits of a run end at KWin's word that the window is no longer
    // active, or gone: the state comes as events on the connection's thread,
    // which wake the waiting one. (The keys after a pause still make their
    // own check, with its round trip.)
    bool PauseWhileFocused(WindowId id, int ms) override {
        Confirm();
        return !connection_->WaitUntil(pacer_.Deadline(ms, Clock::now()), [&] { return !ActiveLocked(id); });
    }

    // The clipboard's requests come on the connection's thread too.
    bool WaitForClipboardRequestWhileFocused(WindowId id, Clock::time_point deadline) override {
        Confirm();  // the Ctrl+V has reached the compositor
        bool lost = false;
        connection_->WaitUntil(deadline, [&] {
            lost = !ActiveLocked(id);
            return lost || clipboard_->Requests().HasNew();
        });
        return !lost;
    }

    bool WindowExists(WindowId id) override {
        auto lock = connection_->Lock();
        return windows_->Get(id) != nullptr;
    }

    // The fake input's keys are the seat's own: a modifier the user holds
    // would combine with them, but Wayland tells a client nothing of the
    // keyboard outside its windows, so it cannot be waited for.
    void BeginRun() override { pacer_.Reset(); }

    void EndRun() override {
        pacer_.Reset();
        ReleaseHeld();
    }

private:
    // With the state lock held.
    bool ActiveLocked(WindowId id) const {
        const PlasmaWindow* window = windows_->Get(id);
        return window && (window->state & kActive);
    }

    template <class Done>
    bool WaitFor(WindowId id, Clock::duration bound, Done done) {
        return connection_->WaitUntil(Clock::now() + bound, [&] {
            const PlasmaWindow* window = windows_->Get(id);
            return !window || done(*window);
        }) && WindowExists(id);
    }

    void Confirm() {
        if (unconfirmed_) {
            unconfirmed_ = false;
            connection_->SyncFromCaller();
        }
    }

    // Lets go of every key the run still holds (the seat's keys: one left
    // down would stay down for the user).
    void ReleaseHeld() {
        for (std::uint32_t code : held_) org_kde_kwin_fake_input_keyboard_key(input_, code, kReleased);
        const bool any = !held_.empty();
        held_.clear();
        if (any) {
            unconfirmed_ = true;
            Confirm();
        }
    }

    std::unique_ptr<Connection> connection_;
    wl_seat* seat_;
    org_kde_kwin_fake_input* input_;
    // Optional only to be destroyed on the connection's thread, before it ends.
    std::optional<kwin::PlasmaWindows> windows_;
    std::optional<wayland::Clipboard> clipboard_;
    std::set<std::uint32_t> held_;  // keys down, by evdev code (the caller's thread)
    bool unconfirmed_ = false;      // keys sent since the last round trip
    Pacer pacer_;
};

// The point is in the window's client area; KWin reports the frame, whose
// title bar (if KWin draws one) sits above it, and takes the pointer in
// compositor coordinates.
bool KWinDesktop::Click(WindowId id, int x, int y) {
    std::string uuid;
    {
        auto lock = connection_->Lock();
        const PlasmaWindow* window = windows_->Get(id);
        if (!window) return false;
        uuid = window->uuid;
    }
    const int top = kwin::ClientAreaTop(uuid).value_or(kTitleBar);
    return connection_->Call([&] {
        const PlasmaWindow* window = windows_->Get(id);
        if (!window) return false;
        const kwin::Rect& frame = window->frame;
        if (x < 0 || y < 0 || x >= frame.width || top + y >= frame.height) return false;
        org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_int(frame.x + x),
                                                        wl_fixed_from_int(frame.y + top + y));
        org_kde_kwin_fake_input_button(input_, BTN_LEFT, kPressed);
        org_kde_kwin_fake_input_button(input_, BTN_LEFT, kReleased);
        // Handled in order with the keys that follow on this connection.
        return connection_->Roundtrip();
    });
}

// KWin's own effects and output description, offered to every client. (Not
// its server-side decoration protocol: sway offers that too.)
bool IsKWin(const Connection& connection) {
    for (const char* only : {"org_kde_kwin_blur_manager", "org_kde_kwin_shadow_manager", "kde_output_device_v2"})
        if (connection.Find(only)) return true;
    return false;
}

}  // namespace

std::unique_ptr<Desktop> OpenKWinDesktop(const char* displayName, KWinAccess* access) {
    KWinAccess ignored;
    KWinAccess& result = access ? *access : ignored;
    result = KWinAccess::NotKWin;
    auto connection = Connection::Open(displayName);
    if (!connection) return nullptr;
    const auto seat = connection->Find("wl_seat");
    const bool windows = connection->Find("org_kde_plasma_window_management", kwin::PlasmaWindows::kMinVersion)
                             .has_value();
    const auto input = connection->Find("org_kde_kwin_fake_input", 4);
    const auto clipboard = connection->Find("zwlr_data_control_manager_v1");
    if (!windows || !input) {
        if (IsKWin(*connection)) result = KWinAccess::NotGranted;
        return nullptr;
    }
    if (!seat || !clipboard) return nullptr;
    Globals globals;
    globals.seat = static_cast<wl_seat*>(connection->Bind(*seat, &wl_seat_interface, 1));
    globals.windows = kwin::PlasmaWindows::Bind(*connection);
    globals.input = static_cast<org_kde_kwin_fake_input*>(
        connection->Bind(*input, &org_kde_kwin_fake_input_interface, 4));
    globals.clipboard = static_cast<zwlr_data_control_manager_v1*>(
        connection->Bind(*clipboard, &zwlr_data_control_manager_v1_interface, 1));
    result = KWinAccess::Granted;
    return std::make_unique<KWinDesktop>(std::move(connection), globals);
}

}  // namespace listoria
