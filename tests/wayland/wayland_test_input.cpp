// A test's hands and eyes on a Wayland compositor: keys and clicks through a
// virtual keyboard and pointer of its own, and a window that records the keys
// it receives. Reads commands on stdin, one a line, and answers each with one
// line on stdout:
//
//   tap NAME...     presses and releases each key in turn      -> ok
//                   (Escape, Return, Down, Up, Tab, space, Shift)
//   press NAME      presses the key and keeps it down           -> ok
//   release NAME    lets it go                                  -> ok
//   click X Y       button 1 at (X, Y) of the first output      -> ok
//   window TITLE    maps a 320 x 200 window with that title     -> ok
//   close           unmaps and destroys the window              -> ok
//   pastes MS       from now on, MS after each Ctrl+V the window -> ok
//                   got, reads the clipboard as it is then (as a
//                   lagging browser does): event paste:TEXT
//   read MIME       reads the clipboard the window was offered   -> read TEXT
//                   (it needs the keyboard focus) as that type
//   decorated TITLE the same, asking for the compositor's title  -> ok
//                   bar and borders (xdg-decoration, server side)
//   events          what the window got since the last call     -> events EVENT...
//                   enter:K,K (keys down at the time)  press:K  release:K  leave
//                   mods:M (the modifiers held down, as an xkb mask)
//                   button:X,Y (a press at that window point)  configure:W,H,STATE,STATE
//                   paste:TEXT (a late read of the clipboard; empty when nothing came)
//                   (xdg-shell states: 1 maximised, 2 fullscreen, 4 activated)
//   keytimes        the time stamps (ms) of the key events the  -> keytimes T...
//                   window got since the last call
//   repeat          the key repeat the compositor last told     -> repeat RATE DELAY
//                   (keys a second, ms before the first; rate 0: no repeat)
//   quit                                                        -> (exits)
//
// Keys are evdev codes. Anything that fails answers "error ..." instead.
// Started with --no-devices it makes no keyboard or pointer of its own (tap,
// press, release and click then fail): the seat has only those of others.
// On a compositor without virtual input (KWin) only the window commands work.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "desktop/wayland/keymap.h"
#include "desktop/wayland/virtual_keyboard.h"
#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

using namespace listoria::wayland;
using namespace std::chrono_literals;

const std::map<std::string, std::pair<std::uint32_t, std::string>> kKeys = {
    {"Escape", {KEY_ESC, "Escape"}}, {"Return", {KEY_ENTER, "Return"}}, {"Down", {KEY_DOWN, "Down"}},
    {"Up", {KEY_UP, "Up"}},          {"Tab", {KEY_TAB, "Tab, ISO_Left_Tab"}}, {"space", {KEY_SPACE, "space"}},
    {"Shift", {KEY_LEFTSHIFT, "Shift_L"}},
};
constexpr auto kTapGap = 100ms;       // between keys, as a quick typist
constexpr auto kKeyboardSettle = 50ms;  // a new device's first event may be lost otherwise
constexpr int kReadWaitMs = 3000;       // for the clipboard owner to write what is read
constexpr std::uint32_t kVKey = KEY_V, kControlKey = KEY_LEFTCTRL;

struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_output* output = nullptr;
    int outputWidth = 0, outputHeight = 0;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    wl_data_device_manager* dataDevices = nullptr;
    wl_data_device* dataDevice = nullptr;
    wl_data_offer* selection = nullptr;  // the clipboard as last offered to the window
    zxdg_decoration_manager_v1* decorations = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    // The session's keyboard: one for the tool's life, like a real one.
    std::unique_ptr<VirtualKeymap> keymap;
    std::unique_ptr<VirtualKeyboard> typist;
    zwlr_virtual_pointer_v1* mouse = nullptr;

    // The recording window.
    wl_surface* surface = nullptr;
    xdg_surface* frame = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 320, height = 200;              // of the buffer shown
    int wantedWidth = 320, wantedHeight = 200;  // the last configure's
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_fixed_t pointerX = 0, pointerY = 0;
    std::vector<std::string> events;
    std::vector<std::uint32_t> keyTimes;
    bool controlDown = false;
    std::optional<std::pair<std::int32_t, std::int32_t>> repeat;  // rate, delay
    std::optional<std::chrono::milliseconds> pasteDelay;     // set by "pastes"
    std::vector<std::chrono::steady_clock::time_point> pastesDue;  // oldest first
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto& c = *static_cast<Client*>(data);
    const std::string which = interface;
    auto bind = [&](const wl_interface* type, std::uint32_t want) {
        return wl_registry_bind(registry, name, type, std::min(version, want));
    };
    if (which == "wl_compositor") c.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    else if (which == "wl_shm") c.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (which == "xdg_wm_base") c.shell = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    else if (which == "wl_seat" && !c.seat) c.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    else if (which == "wl_output" && !c.output) c.output = static_cast<wl_output*>(bind(&wl_output_interface, 1));
    else if (which == "zwp_virtual_keyboard_manager_v1")
        c.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (which == "wl_data_device_manager")
        c.dataDevices = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
    else if (which == "zwlr_virtual_pointer_manager_v1")
        c.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
    else if (which == "zxdg_decoration_manager_v1")
        c.decorations = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    auto& c = *static_cast<Client*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) c.outputWidth = width, c.outputHeight = height;
}
void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                const char*, std::int32_t) {}
void OnOutputDone(void*, wl_output*) {}
void OnScale(void*, wl_output*, std::int32_t) {}

void OnPing(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }
wl_buffer* GreyBuffer(wl_shm* shm, int width, int height);

// Takes the size the compositor asks for (fullscreen, tiled), so that clicks
// anywhere in the window land on it.
void OnConfigure(void* data, xdg_surface* frame, std::uint32_t serial) {
    auto& c = *static_cast<Client*>(data);
    xdg_surface_ack_configure(frame, serial);
    if (!c.buffer || (c.wantedWidth == c.width && c.wantedHeight == c.height)) return;
    wl_buffer_destroy(c.buffer);
    c.width = c.wantedWidth;
    c.height = c.wantedHeight;
    c.buffer = GreyBuffer(c.shm, c.width, c.height);
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    wl_surface_damage(c.surface, 0, 0, c.width, c.height);
    wl_surface_commit(c.surface);
}
void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
    auto& c = *static_cast<Client*>(data);
    if (width > 0 && height > 0) c.wantedWidth = width, c.wantedHeight = height;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string event = "configure:";
    event += std::to_string(width);
    event += ',';
    event += std::to_string(height);
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        event += ',';
        event += std::to_string(state[i]);
    }
    c.events.push_back(event);
}
void OnToplevelClose(void*, xdg_toplevel*) {}

std::string Codes(wl_array* keys) {
    std::string list;
    const auto* code = static_cast<const std::uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i) {
        if (i) list += ',';
        list += std::to_string(code[i]);
    }
    return list;
}
void OnKeymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); }
void OnEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
    static_cast<Client*>(data)->events.push_back("enter:" + Codes(keys));
}
void OnLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    static_cast<Client*>(data)->events.push_back("leave");
}
void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key, std::uint32_t state) {
    auto& c = *static_cast<Client*>(data);
    c.events.push_back(std::string(state ? "press:" : "release:") + std::to_string(key));
    c.keyTimes.push_back(time);
    if (key == kControlKey) c.controlDown = state != 0;
    if (key == kVKey && state && c.controlDown && c.pasteDelay)
        c.pastesDue.push_back(std::chrono::steady_clock::now() + *c.pasteDelay);
}
void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t, std::uint32_t,
                 std::uint32_t) {
    static_cast<Client*>(data)->events.push_back("mods:" + std::to_string(depressed));
}
void OnRepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    static_cast<Client*>(data)->repeat = {rate, delay};
}

void OnPointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    static_cast<Client*>(data)->pointerX = x;
    static_cast<Client*>(data)->pointerY = y;
}
void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void OnPointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    OnPointerEnter(data, nullptr, 0, nullptr, x, y);
}
void OnButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    auto& c = *static_cast<Client*>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        c.events.push_back("button:" + std::to_string(wl_fixed_to_int(c.pointerX)) + "," +
                           std::to_string(wl_fixed_to_int(c.pointerY)));
}
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

void OnCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto& c = *static_cast<Client*>(data);
    // A keyboard object outlives the capability only as a dead one.
    if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && c.keyboard) {
        wl_keyboard_release(c.keyboard);
        c.keyboard = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c.keyboard) {
        c.keyboard = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener listener = {&OnKeymap, &OnEnter, &OnLeave,
                                                      &OnKey,    &OnModifiers, &OnRepeatInfo};
        wl_keyboard_add_listener(c.keyboard, &listener, data);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c.pointer) {
        c.pointer = wl_seat_get_pointer(seat);
        static const wl_pointer_listener listener = {&OnPointerEnter, &OnPointerLeave, &OnPointerMotion,
                                                     &OnButton,       &OnAxis,         &OnFrame,
                                                     &OnAxisSource,   &OnAxisStop,     &OnAxisDiscrete, nullptr};
        wl_pointer_add_listener(c.pointer, &listener, data);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}

void OnOfferType(void*, wl_data_offer*, const char*) {}
void OnOfferSourceActions(void*, wl_data_offer*, std::uint32_t) {}
void OnOfferAction(void*, wl_data_offer*, std::uint32_t) {}
void OnDataOffer(void*, wl_data_device*, wl_data_offer* offer) {
    static const wl_data_offer_listener listener = {&OnOfferType, &OnOfferSourceActions, &OnOfferAction};
    wl_data_offer_add_listener(offer, &listener, nullptr);
}
void OnDataEnter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
    if (offer) wl_data_offer_destroy(offer);
}
void OnDataLeave(void*, wl_data_device*) {}
void OnDataMotion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void OnDataDrop(void*, wl_data_device*) {}
void OnSelection(void* data, wl_data_device*, wl_data_offer* offer) {
    auto& c = *static_cast<Client*>(data);
    if (c.selection) wl_data_offer_destroy(c.selection);
    c.selection = offer;
}

// Reads the clipboard as offered now, as that type; empty when nothing comes.
std::string ReadSelection(Client& c, const char* mimeType) {
    if (!c.selection) return {};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    wl_data_offer_receive(c.selection, mimeType, fds[1]);
    close(fds[1]);
    wl_display_flush(c.display);
    std::string text;
    char chunk[4096];
    for (;;) {
        pollfd readable{fds[0], POLLIN, 0};
        if (poll(&readable, 1, kReadWaitMs) <= 0) break;
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    return text;
}

// The late reads whose time has come.
void PasteDue(Client& c) {
    const auto now = std::chrono::steady_clock::now();
    while (!c.pastesDue.empty() && c.pastesDue.front() <= now) {
        c.pastesDue.erase(c.pastesDue.begin());
        // The events the compositor sent meanwhile: the clipboard as it is now.
        wl_display_roundtrip(c.display);
        c.events.push_back("paste:" + ReadSelection(c, "text/plain;charset=utf-8"));
    }
}

// A grey buffer of the window's size.
wl_buffer* GreyBuffer(wl_shm* shm, int width, int height) {
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) < 0) return nullptr;
    void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    std::memset(pixels, 0x80, static_cast<std::size_t>(size));
    munmap(pixels, static_cast<std::size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Unmaps the window: the compositor closes its toplevel.
bool CloseWindow(Client& c) {
    if (!c.surface) return false;
    if (c.decoration) zxdg_toplevel_decoration_v1_destroy(c.decoration);
    c.decoration = nullptr;
    xdg_toplevel_destroy(c.toplevel);
    xdg_surface_destroy(c.frame);
    wl_surface_destroy(c.surface);
    wl_buffer_destroy(c.buffer);
    c.toplevel = nullptr;
    c.frame = nullptr;
    c.surface = nullptr;
    c.buffer = nullptr;
    return wl_display_roundtrip(c.display) >= 0;
}

bool MapWindow(Client& c, const std::string& title, bool decorated) {
    if (c.surface || !c.compositor || !c.shm || !c.shell || (decorated && !c.decorations)) return false;
    c.surface = wl_compositor_create_surface(c.compositor);
    c.frame = xdg_wm_base_get_xdg_surface(c.shell, c.surface);
    static const xdg_surface_listener frameListener = {&OnConfigure};
    xdg_surface_add_listener(c.frame, &frameListener, &c);
    c.toplevel = xdg_surface_get_toplevel(c.frame);
    static const xdg_toplevel_listener toplevelListener = {&OnToplevelConfigure, &OnToplevelClose, nullptr, nullptr};
    xdg_toplevel_add_listener(c.toplevel, &toplevelListener, &c);
    xdg_toplevel_set_title(c.toplevel, title.c_str());
    if (decorated) {
        c.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorations, c.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(c.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(c.surface);
    wl_display_roundtrip(c.display);  // the first configure, acknowledged
    c.buffer = GreyBuffer(c.shm, c.width, c.height);
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    wl_surface_commit(c.surface);
    return wl_display_roundtrip(c.display) >= 0;
}

bool Tap(Client& c, const std::vector<std::string>& names) {
    if (!c.typist) return false;
    std::vector<std::uint32_t> codes;
    for (const auto& name : names) {
        const auto it = kKeys.find(name);
        if (it == kKeys.end()) return false;
        codes.push_back(it->second.first);
    }
    if (!c.typist) return false;
    for (std::uint32_t code : codes) {
        c.typist->Send(code, true);
        c.typist->Send(code, false);
        if (wl_display_roundtrip(c.display) < 0) return false;
        std::this_thread::sleep_for(kTapGap);
    }
    return true;
}

// The session's keyboard and mouse, made once: where they are the only ones
// (a headless session), every client's keyboard and pointer would come and go
// with them.
bool MakeDevices(Client& c) {
    std::vector<KeyBinding> bindings;
    for (const auto& [name, key] : kKeys) bindings.push_back({key.first, key.second});
    c.keymap = std::make_unique<VirtualKeymap>(bindings);
    c.typist = std::make_unique<VirtualKeyboard>(c.keyboards, c.seat, *c.keymap);
    c.mouse = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(c.pointers, c.seat, c.output);
    if (wl_display_roundtrip(c.display) < 0) return false;
    std::this_thread::sleep_for(kKeyboardSettle);
    return c.typist->ok();
}

bool Hold(Client& c, const std::string& name, bool down) {
    if (!c.typist) return false;
    const auto it = kKeys.find(name);
    if (it == kKeys.end() || !c.typist) return false;
    c.typist->Send(it->second.first, down);
    return wl_display_roundtrip(c.display) >= 0;
}

bool Click(Client& c, int x, int y) {
    if (c.outputWidth <= 0 || !c.mouse) return false;
    zwlr_virtual_pointer_v1* pointer = c.mouse;
    const auto time = EventTime();
    zwlr_virtual_pointer_v1_motion_absolute(pointer, time, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                            static_cast<std::uint32_t>(c.outputWidth),
                                            static_cast<std::uint32_t>(c.outputHeight));
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, 1);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, 0);
    zwlr_virtual_pointer_v1_frame(pointer);
    return wl_display_roundtrip(c.display) >= 0;
}

void Destroy(Client& c, wl_registry* registry) {
    c.typist.reset();
    if (c.mouse) zwlr_virtual_pointer_v1_destroy(c.mouse);
    if (c.selection) wl_data_offer_destroy(c.selection);
    if (c.dataDevice) wl_data_device_release(c.dataDevice);
    if (c.dataDevices) wl_data_device_manager_destroy(c.dataDevices);
    if (c.decoration) zxdg_toplevel_decoration_v1_destroy(c.decoration);
    if (c.decorations) zxdg_decoration_manager_v1_destroy(c.decorations);
    if (c.keyboard) wl_keyboard_release(c.keyboard);
    if (c.pointer) wl_pointer_release(c.pointer);
    if (c.toplevel) xdg_toplevel_destroy(c.toplevel);
    if (c.frame) xdg_surface_destroy(c.frame);
    if (c.surface) wl_surface_destroy(c.surface);
    if (c.buffer) wl_buffer_destroy(c.buffer);
    if (c.pointers) zwlr_virtual_pointer_manager_v1_destroy(c.pointers);
    if (c.keyboards) zwp_virtual_keyboard_manager_v1_destroy(c.keyboards);
    wl_output_destroy(c.output);
    wl_seat_release(c.seat);
    if (c.shell) xdg_wm_base_destroy(c.shell);
    if (c.shm) wl_shm_destroy(c.shm);
    if (c.compositor) wl_compositor_destroy(c.compositor);
    wl_registry_destroy(registry);
    wl_display_roundtrip(c.display);
    wl_display_disconnect(c.display);
}

// Dispatches what the compositor sent, and makes the late reads that are
// due, until stdin has a line.
bool WaitForLine(Client& c) {
    for (;;) {
        PasteDue(c);
        while (wl_display_prepare_read(c.display) != 0) wl_display_dispatch_pending(c.display);
        wl_display_flush(c.display);
        int timeout = -1;
        if (!c.pastesDue.empty()) {
            const auto left = c.pastesDue.front() - std::chrono::steady_clock::now();
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(c.display), POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0) {
            wl_display_cancel_read(c.display);
            return false;
        }
        if (fds[1].revents & POLLIN) {
            if (wl_display_read_events(c.display) < 0) return false;
        } else {
            wl_display_cancel_read(c.display);
        }
        if (wl_display_dispatch_pending(c.display) < 0) return false;
        if (fds[0].revents & (POLLIN | POLLHUP)) return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool devices = !(argc > 1 && std::string(argv[1]) == "--no-devices");
    Client c;
    c.display = wl_display_connect(nullptr);
    if (!c.display) {
        std::puts("error no compositor");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(c.display);
    static const wl_registry_listener registryListener = {&OnGlobal, &OnGlobalRemove};
    wl_registry_add_listener(registry, &registryListener, &c);
    wl_display_roundtrip(c.display);
    if (!c.seat || !c.output) {
        std::puts("error the compositor lacks a protocol");
        return 1;
    }
    static const wl_output_listener outputListener = {&OnGeometry, &OnMode, &OnOutputDone, &OnScale, nullptr, nullptr};
    wl_output_add_listener(c.output, &outputListener, &c);
    static const wl_seat_listener seatListener = {&OnCapabilities, &OnSeatName};
    wl_seat_add_listener(c.seat, &seatListener, &c);
    if (c.shell) {
        static const xdg_wm_base_listener shellListener = {&OnPing};
        xdg_wm_base_add_listener(c.shell, &shellListener, &c);
    }
    if (c.dataDevices) {
        c.dataDevice = wl_data_device_manager_get_data_device(c.dataDevices, c.seat);
        static const wl_data_device_listener dataListener = {&OnDataOffer, &OnDataEnter, &OnDataLeave,
                                                             &OnDataMotion, &OnDataDrop, &OnSelection};
        wl_data_device_add_listener(c.dataDevice, &dataListener, &c);
    }
    wl_display_roundtrip(c.display);
    wl_display_roundtrip(c.display);
    if (devices && c.keyboards && c.pointers && !MakeDevices(c)) {
        std::puts("error no virtual keyboard or pointer");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    std::string line;
    while (WaitForLine(c) && std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        bool ok = true;
        std::string answer = "ok";
        if (command == "tap") {
            std::vector<std::string> names;
            for (std::string name; words >> name;) names.push_back(name);
            ok = Tap(c, names);
        } else if (command == "press" || command == "release") {
            std::string name;
            words >> name;
            ok = Hold(c, name, command == "press");
        } else if (command == "click") {
            int x = -1, y = -1;
            words >> x >> y;
            ok = Click(c, x, y);
        } else if (command == "window" || command == "decorated") {
            std::string title;
            std::getline(words >> std::ws, title);
            ok = MapWindow(c, title, command == "decorated");
        } else if (command == "close") {
            ok = CloseWindow(c);
        } else if (command == "pastes") {
            int ms = -1;
            words >> ms;
            ok = ms >= 0;
            if (ok) c.pasteDelay = std::chrono::milliseconds(ms);
        } else if (command == "read") {
            std::string type;
            words >> type;
            wl_display_roundtrip(c.display);
            answer = "read " + ReadSelection(c, type.c_str());
        } else if (command == "events") {
            wl_display_roundtrip(c.display);
            answer = "events";
            for (const auto& event : c.events) answer += " " + event;
            c.events.clear();
        } else if (command == "keytimes") {
            wl_display_roundtrip(c.display);
            answer = "keytimes";
            for (std::uint32_t time : c.keyTimes) {
                answer += ' ';
                answer += std::to_string(time);
            }
            c.keyTimes.clear();
        } else if (command == "repeat") {
            wl_display_roundtrip(c.display);
            ok = c.repeat.has_value();
            if (ok) answer = "repeat " + std::to_string(c.repeat->first) + " " + std::to_string(c.repeat->second);
        } else if (command == "quit") {
            break;
        } else {
            ok = false;
        }
        std::puts(ok ? answer.c_str() : ("error " + line).c_str());
        std::fflush(stdout);
    }
    Destroy(c, registry);
    return 0;
}
