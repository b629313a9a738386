/*
 * Runs a small X client over one connection by polling: every wait for an event goes through
 * NextEvent, which takes events off the queue until one matches or a deadline passes. Events that
 * do not match are dropped, so callers must wait for things in the order they arrive. Clipboard
 * reads use one unmapped requestor window and one property, and follow the owner either through a
 * single answer or through a series of chunks. The last function has a child process do the
 * reading and collects its output through a pipe.
 */
#include "test_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <stdexcept>
#include <thread>

#include "desktop/x11/window_search.h"

namespace listoria::x11test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits for the next event matching pred, polling so that a timeout holds.
std::optional<XEvent> NextEvent(Display* display, Clock::time_point until,
                                const std::function<bool(const XEvent&)>& pred) {
    // The queue is emptied before the clock is looked at, so events that have already arrived are
    // found even when the deadline has passed.
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Xlib looks keysyms up in a cached keyboard map; without the refresh, a key event
            // after a map change would be translated by the old one.
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (pred(event)) return event;
        }
        if (Clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace

TestClient::TestClient(const char* displayName) : display_(XOpenDisplay(displayName)) {
    if (!display_) throw std::runtime_error("cannot open display");
    requestor_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // INCR chunks are announced by PropertyNotify, which comes only if selected beforehand.
    // SelectionNotify needs no mask.
    XSelectInput(display_, requestor_, PropertyChangeMask);
}

// Closing the connection also destroys the windows made on it and gives up any selection they own.
TestClient::~TestClient() { XCloseDisplay(display_); }

Window TestClient::CreateWindow(std::string_view title, TitleAs as) {
    Display* d = display_;
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 400, 300, 0, 0, 0xffffff);
    // StructureNotifyMask has to be set before the window is mapped, or the MapNotify awaited
    // below would never come.
    XSelectInput(d, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | FocusChangeMask |
                     StructureNotifyMask);
    XWMHints hints{};
    hints.flags = InputHint;
    // Tells a window manager that this client expects to be given the keyboard focus.
    hints.input = True;
    XSetWMHints(d, window, &hints);
    const std::string text(title);
    if (as == TitleAs::NetWmName) {
        XChangeProperty(d, window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // Like a real client, an old WM_NAME too, but one that must not be
        // taken for the title: EWMH comes first.
        XStoreName(d, window, "fallback");
    } else if (as == TitleAs::WmNameCompoundText) {
        // Xlib encodes for the current locale: in "C" it would drop what
        // Latin-1 and the CJK sets lack (the em dash) instead of keeping it.
        const std::string locale = setlocale(LC_CTYPE, nullptr);
        // The locale belongs to the whole process, so it is put back right after the conversion,
        // before any throw. The old name was copied into a string because a later setlocale may
        // overwrite the buffer it returned.
        setlocale(LC_CTYPE, "C.UTF-8");
        char* list[] = {const_cast<char*>(text.c_str())};
        XTextProperty property{};
        const int unconverted = Xutf8TextListToTextProperty(d, list, 1, XCompoundTextStyle, &property);
        setlocale(LC_CTYPE, locale.c_str());
        // Xlib returns a negative error or the number of characters it could not convert; either
        // one ends here.
        if (unconverted != Success) throw std::runtime_error("cannot encode the title");
        XSetWMName(d, window, &property);
        XFree(property.value);
    } else {
        // EUC-JP's two-byte characters are JIS X 0208 in GR: designate it to
        // G1 once, then the bytes as they are.
        iconv_t toEucJp = iconv_open("EUC-JP", "UTF-8");
        // Room enough: a kanji of three bytes in UTF-8 takes two in EUC-JP, and ASCII stays at
        // one.
        std::string euc(text.size() * 2, '\0');
        char* in = const_cast<char*>(text.data());
        char* out = euc.data();
        std::size_t inLeft = text.size(), outLeft = euc.size();
        const bool converted = iconv(toEucJp, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
        iconv_close(toEucJp);
        if (!converted) throw std::runtime_error("cannot encode the title as EUC-JP");
        // iconv counts outLeft down as it writes. Four kanji are 12 bytes in, with a buffer of 24;
        // 8 are written, 16 are left, and the string is cut to 8.
        euc.resize(euc.size() - outLeft);
        const std::string compound = "\x1b$)B" + euc;
        XChangeProperty(d, window, XA_WM_NAME, Intern("COMPOUND_TEXT"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(compound.data()), static_cast<int>(compound.size()));
    }
    XMapRaised(d, window);
    if (!NextEvent(d, Clock::now() + 5s,
                   [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == window; }))
        throw std::runtime_error("window not mapped");
    WaitForManaged(window);
    return window;
}

// Under a window manager the window counts once it is in the client list.
void TestClient::WaitForManaged(Window window) {
    // Without a window manager nobody keeps a client list, and waiting for one would end in the
    // exception below.
    if (x11::WindowManagerSupported(display_).empty()) return;
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
        auto clients = x11::ReadCardinals(display_, DefaultRootWindow(display_), Intern("_NET_CLIENT_LIST"), XA_WINDOW);
        if (std::find(clients.begin(), clients.end(), window) != clients.end()) return;
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("window not managed");
}

std::vector<XEvent> TestClient::Collect(const std::function<bool(const XEvent&)>& want, std::size_t count,
                                        std::chrono::milliseconds timeout) {
    std::vector<XEvent> events;
    // One deadline for all the events together, not one for each. On a timeout the result is
    // shorter than count, so callers check its size.
    const auto until = Clock::now() + timeout;
    while (events.size() < count) {
        auto event = NextEvent(display_, until, want);
        if (!event) break;
        events.push_back(*event);
    }
    return events;
}

Window TestClient::Focus() const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

std::optional<TestClient::SelectionData> TestClient::ReadClipboard(Atom target, Time time) {
    Display* d = display_;
    const Atom property = Intern("LISTORIA_TEST_PASTE");
    // Clears what an earlier read may have left, so that old data cannot pass for the new answer.
    XDeleteProperty(d, requestor_, property);
    XConvertSelection(d, Intern("CLIPBOARD"), target, property, requestor_, time);
    const auto until = Clock::now() + 3s;  // about what a browser waits
    auto notify = NextEvent(d, until, [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == requestor_;
    });
    // The owner refuses by answering with property None; silence until the deadline gives the same
    // result.
    if (!notify || notify->xselection.property == None) return std::nullopt;

    // Reads and deletes the property; the delete asks an INCR owner for more.
    auto take = [&](SelectionData& out) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in units of four bytes, so 1 << 24 asks for up to 64 MiB. It has to cover
        // the whole property, since the X server deletes it only when nothing remains unread.
        XGetWindowProperty(d, requestor_, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items,
                           &after, &data);
        out.type = type;
        out.format = format;
        // Format 8 gives 1 byte per item and 16 gives 2, but 32 gives a long: five atoms take 40
        // bytes on a 64-bit system.
        const std::size_t unit = format == 32 ? sizeof(long) : format / 8;
        out.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
        if (data) XFree(data);
    };
    SelectionData result;
    take(result);
    // An INCR property holds only a size estimate, which is dropped; taking it has already told
    // the owner to begin.
    if (result.type != Intern("INCR")) return result;

    SelectionData whole;
    whole.incremental = true;
    for (;;) {
        // The deadline is fixed, about 13 seconds after the request, and not renewed by each
        // chunk. The announcement's own PropertyNotify came before SelectionNotify and was dropped
        // by that wait, so the first one seen here is the first chunk.
        auto arrived = NextEvent(d, until + 10s, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == requestor_ && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyNewValue;
        });
        if (!arrived) return std::nullopt;
        SelectionData chunk;
        take(chunk);
        whole.type = chunk.type;
        whole.format = chunk.format;
        // A chunk of zero length is the owner's end mark.
        if (chunk.bytes.empty()) return whole;
        whole.bytes += chunk.bytes;
    }
}

std::optional<std::string> ReadClipboardFromAnotherProcess(const char* readerPath, const char* displayName,
                                                           const std::vector<std::string>& targets) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, and its copy of the reading end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words{readerPath, displayName};
    words.insert(words.end(), targets.begin(), targets.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not change until the child has
    // been started.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, readerPath, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Until the parent closes its own writing end, the loop below would never see the end of the
    // output.
    close(out[1]);
    std::string printed;
    char buffer[4096];
    // Read to the end before waiting for the child; the other way round, a child with more output
    // than the pipe holds would block for ever.
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
    close(out[0]);
    int status = 0;
    // waitpid is reached only if a child was started. The reader exits with 1 when a read was
    // refused and 2 on an error, and both discard what it printed.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return printed;
}

}  // namespace listoria::x11test
