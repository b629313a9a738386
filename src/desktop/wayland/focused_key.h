// A run's key on a compositor that moves the keyboard to another window
// before it tells its clients, and has no request that checks the focus and
// types in one: shared by the Wayland (wlroots) and KWin desktops.
#pragma once

#include "desktop/desktop.h"
#include "desktop/wayland/connection.h"

namespace listoria::wayland {

// focused(): whether the window has the focus, read from the state the
// connection's events keep (the state lock held); send(): the key. The first
// key after a pause (checked: no key sent since the last round trip) goes out
// on the connection's thread right after the round trip that read the focus,
// so that a focus moved after the check can take it only within one wake-up
// of that thread, not two. A key back to back with a checked one reads the
// state as it stands.
template <class Focused, class Send>
Desktop::KeyDelivery SendKeyWhileFocused(Connection& connection, bool afterPause, Focused focused, Send send) {
    using Delivery = Desktop::KeyDelivery;
    if (!afterPause) {
        bool has = false;
        {
            auto lock = connection.Lock();
            has = focused();
        }
        if (!has) return Delivery::Unfocused;
        return send() ? Delivery::Sent : Delivery::Failed;
    }
    return connection.Call([&] {
        if (!connection.Roundtrip()) return Delivery::Failed;
        if (!focused()) return Delivery::Unfocused;
        return send() ? Delivery::Sent : Delivery::Failed;
    });
}

}  // namespace listoria::wayland
