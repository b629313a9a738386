/*
 * Lists the application windows of a display and reads their titles from window properties.
 * Listing takes the window manager's published client lists when its check window confirms them,
 * and otherwise walks the window tree looking for WM_STATE. Both paths and the title lookup rest
 * on two property readers that treat a wrong type or format like an absent property. The windows
 * belong to other clients and can vanish between two requests, so the title and listing functions
 * hold an ErrorTrap throughout, while the readers and tree helpers set none and need one in their
 * caller.
 */
#include "desktop/x11/window_search.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "desktop/x11/error_trap.h"

namespace listoria::x11 {

namespace {

// False lets the server create a missing atom, so a name no client has used yet still gives a
// valid atom, whose property is then simply not found.
Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Latin-1 bytes (the STRING encoding) as UTF-8.
std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    // The bytes must be unsigned: as signed chars, those above 0x7F would be negative and pass for
    // ASCII. For example, 0xE9 becomes 0xC3 0xA9.
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::vector<Window> Children(Display* display, Window window) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    // A failed query and a window without children both give an empty list, so callers can loop
    // without checking.
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);  // bottom to top
        XFree(children);
    }
    return result;
}

bool HasWmState(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no data: the returned type alone tells whether the property exists,
    // since it stays None when it does not.
    const int status = XGetWindowProperty(display, window, Intern(display, "WM_STATE"), 0, 0, False,
                                          AnyPropertyType, &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return status == Success && type != None;
}

// The client window inside a frame: the first descendant with WM_STATE, a few
// levels down at most (window managers nest their frames shallowly).
std::optional<Window> ClientBelow(Display* display, Window frame, int depth) {
    if (depth == 0) return std::nullopt;
    for (Window child : Children(display, frame)) {
        if (HasWmState(display, child)) return child;
        if (auto client = ClientBelow(display, child, depth - 1)) return client;
    }
    return std::nullopt;
}

// Visits the root's children in reverse, so the result is topmost first. Sets no error trap of its
// own.
std::vector<Window> WalkTree(Display* display) {
    std::vector<Window> managed, unmanaged;
    std::vector<Window> children = Children(display, DefaultRootWindow(display));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, *it, &attributes)) continue;
        if (attributes.c_class == InputOnly || attributes.override_redirect) continue;
        // Tested before the map state, so a minimised window that carries WM_STATE is still
        // listed. Only windows without it must be viewable.
        if (HasWmState(display, *it)) {
            managed.push_back(*it);
        } else if (auto client = ClientBelow(display, *it, 3)) {
            managed.push_back(*client);
        } else if (attributes.map_state == IsViewable) {
            unmanaged.push_back(*it);
        }
    }
    // Without a window manager nothing carries WM_STATE: the mapped top-level
    // windows themselves are the application windows.
    return managed.empty() ? unmanaged : managed;
}

}  // namespace

std::vector<unsigned long> ReadCardinals(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> result;
    // Long enough for any client list; Xlib hands format-32 items as longs.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &items,
                           &after, &data) == Success &&
        data && actualType == type && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        result.assign(values, values + items);
    }
    if (data) XFree(data);
    return result;
}

std::optional<std::string> ReadBytes(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> result;
    // The length counts 32-bit units, so up to 262,144 bytes are read and a longer value is cut
    // there. A present but empty property gives an empty string, not nullopt.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &items,
                           &after, &data) == Success &&
        actualType == type && format == 8) {
        result = std::string(reinterpret_cast<const char*>(data), items);
    }
    if (data) XFree(data);
    return result;
}

std::vector<Atom> WindowManagerSupported(Display* display) {
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    const Atom check = Intern(display, "_NET_SUPPORTING_WM_CHECK");
    const auto fromRoot = ReadCardinals(display, root, check, XA_WINDOW);
    // The root must name exactly one window, and that window must carry the same property naming
    // itself. A leftover root property fails this once its window is gone.
    if (fromRoot.size() != 1) return {};
    const auto fromChild = ReadCardinals(display, fromRoot[0], check, XA_WINDOW);
    if (trap.Check() != 0 || fromChild != fromRoot) return {};
    const auto supported = ReadCardinals(display, root, Intern(display, "_NET_SUPPORTED"), XA_ATOM);
    return {supported.begin(), supported.end()};
}

std::optional<std::string> WindowTitle(Display* display, Window window) {
    ErrorTrap trap(display);
    auto title = ReadBytes(display, window, Intern(display, "_NET_WM_NAME"), Intern(display, "UTF8_STRING"));
    // Only an absent or wrongly typed _NET_WM_NAME leads to WM_NAME; an empty one stands as an
    // empty title.
    if (!title) {
        XTextProperty property{};
        if (XGetWMName(display, window, &property) && property.value) {
            if (property.encoding == XA_STRING) {
                title = Latin1ToUtf8({reinterpret_cast<const char*>(property.value), property.nitems});
            } else if (property.encoding == Intern(display, "UTF8_STRING")) {
                title = std::string(reinterpret_cast<const char*>(property.value), property.nitems);
            } else {
                // COMPOUND_TEXT and the like: let Xlib convert.
                char** list = nullptr;
                int count = 0;
                // Negative results are errors, while a positive one counts characters that could
                // not be converted, with the rest of the text still usable.
                if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
                    title.emplace();
                    for (int i = 0; i < count; ++i) *title += list[i];
                    XFreeStringList(list);
                }
            }
        }
        if (property.value) XFree(property.value);
    }
    // An X error discards even a title already read, as the window may have gone meanwhile.
    if (trap.Check() != 0) return std::nullopt;
    return title;
}

std::vector<Window> TopLevelWindows(Display* display) {
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    // An empty client list is no final answer: control falls through to the next source, ending at
    // the tree walk.
    if (!WindowManagerSupported(display).empty()) {
        // The stacking list runs bottom to top; the plain list in mapping order.
        auto stacking = ReadCardinals(display, root, Intern(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
        if (!stacking.empty()) return {stacking.rbegin(), stacking.rend()};
        auto clients = ReadCardinals(display, root, Intern(display, "_NET_CLIENT_LIST"), XA_WINDOW);
        if (!clients.empty()) return {clients.begin(), clients.end()};
    }
    return WalkTree(display);
}

}  // namespace listoria::x11
