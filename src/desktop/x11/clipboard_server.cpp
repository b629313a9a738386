#include "desktop/x11/clipboard_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <fcntl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/x11/error_trap.h"

namespace listoria::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How long SetText waits for the server thread. Taking ownership is two round
// trips; this only bounds a server that has stopped answering.
constexpr auto kSetTextTimeout = std::chrono::seconds(2);
// An incremental transfer whose requestor stops reading is dropped after this.
constexpr auto kTransferTimeout = std::chrono::seconds(10);

// Latin-1 for STRING, or nullopt when the text has characters beyond it.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1 += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return latin1;
}

struct Request {
    std::string text;
    std::promise<bool> taken;
};

// One INCR transfer in progress: the requestor deletes the property, we write
// the next chunk, until a zero-length chunk ends it.
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    Clock::time_point lastProgress;
};

}  // namespace

struct ClipboardServer::Impl {
    Display* display = nullptr;
    Window window = None;
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;  // guards requests and stopping
    std::deque<std::shared_ptr<Request>> requests;
    bool stopping = false;
    std::atomic<bool> serving{false};
    std::atomic<Window> target{None};
    ClipboardRequestLog requestLog;

    // Touched by the server thread only.
    std::shared_ptr<const std::string> text;
    Time ownedSince = CurrentTime;
    std::vector<Transfer> transfers;
    std::size_t chunkLimit = 0;
    Atom clipboard, targets, timestamp, utf8String, textPlainUtf8, incr, timestampProbe;
    bool hasXRes = false;
    XID clientMask = 0;                  // the part of an XID that is not its client's base
    Window pageOf = None;                // the target whose process pagePid is
    long pagePid = 0;
    std::FILE* trace = nullptr;          // $LISTORIA_CLIPBOARD_LOG: every request, for measuring
    std::map<Atom, std::string> atomNames;

    ~Impl();
    void Run();
    void Wake();
    bool TakeOwnership(const std::string& newText);
    Time ServerTime();
    void OnSelectionRequest(const XSelectionRequestEvent& request);
    ClipboardReader ReaderOf(Window requestor, long& pid);
    long PidOf(Window window);
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& AtomName(Atom atom);
    bool Answer(Window requestor, Atom target, Atom property);
    bool Send(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data);
    void OnPropertyDeleted(Window window, Atom property);
    void OnSelectionClear(const XSelectionClearEvent& clear);
    void DropTransfer(std::vector<Transfer>::iterator it);
    void DropStalledTransfers();
};

std::unique_ptr<ClipboardServer> ClipboardServer::Open(const char* displayName) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(displayName);
    if (!impl->display) return nullptr;
    AdoptConnection(impl->display);
    Display* d = impl->display;
    if (pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;

    // A small window that is never mapped: the selection's owner.
    impl->window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, impl->window, PropertyChangeMask);
    impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
    impl->targets = XInternAtom(d, "TARGETS", False);
    impl->timestamp = XInternAtom(d, "TIMESTAMP", False);
    impl->utf8String = XInternAtom(d, "UTF8_STRING", False);
    impl->textPlainUtf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
    impl->incr = XInternAtom(d, "INCR", False);
    impl->timestampProbe = XInternAtom(d, "_LISTORIA_TIMESTAMP", False);
    // Texts up to one request go at once; larger ones in chunks of that size.
    // The margin leaves room for the ChangeProperty request's own header.
    impl->chunkLimit = static_cast<std::size_t>(XMaxRequestSize(d)) * 4 - 64;
    // X-Resource tells which client made a window (its XID base) and the
    // process behind a local client, so that the page's reads can be told
    // from a clipboard manager's or an input method's.
    int xresEvent = 0, xresError = 0;
    if (XResQueryExtension(d, &xresEvent, &xresError)) {
        int count = 0;
        XResClient* clients = nullptr;
        if (XResQueryClients(d, &count, &clients) && count > 0) {
            impl->clientMask = clients[0].resource_mask;
            impl->hasXRes = true;
        }
        if (clients) XFree(clients);
    }
    XSync(d, False);
    if (const char* path = std::getenv("LISTORIA_CLIPBOARD_LOG"); path && *path)
        impl->trace = std::fopen(path, "a");

    impl->thread = std::thread([raw = impl.get()] { raw->Run(); });
    return std::unique_ptr<ClipboardServer>(new ClipboardServer(std::move(impl)));
}

ClipboardServer::ClipboardServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClipboardServer::~ClipboardServer() = default;

ClipboardServer::Impl::~Impl() {
    if (thread.joinable()) {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        Wake();
        thread.join();
    }
    for (auto& request : requests) request->taken.set_value(false);
    if (display) {
        if (window != None) XDestroyWindow(display, window);
        XSync(display, False);  // late errors still land in our handler
        ForgetConnection(display);
        XCloseDisplay(display);
    }
    for (int fd : wake)
        if (fd >= 0) close(fd);
    if (trace) std::fclose(trace);
}

bool ClipboardServer::SetText(std::string_view utf8) {
    auto request = std::make_shared<Request>();
    request->text = std::string(utf8);
    auto taken = request->taken.get_future();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->requests.push_back(request);
    }
    impl_->Wake();
    if (taken.wait_for(kSetTextTimeout) != std::future_status::ready) return false;
    return taken.get();
}

bool ClipboardServer::Serving() const { return impl_->serving; }

void ClipboardServer::SetTarget(unsigned long window) { impl_->target = window; }

ClipboardRequestLog& ClipboardServer::Requests() { return impl_->requestLog; }

unsigned long ClipboardServer::OwnerWindow() const { return impl_->window; }

void ClipboardServer::Note(const char* what) {
    if (impl_->trace) impl_->Trace("%s", what);
}

void ClipboardServer::Impl::Wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] auto written = write(wake[1], &byte, 1);
}

void ClipboardServer::Impl::Run() {
    const int xfd = ConnectionNumber(display);
    for (;;) {
        char drain[64];
        while (read(wake[0], drain, sizeof drain) > 0) {
        }
        std::deque<std::shared_ptr<Request>> pending;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            pending.swap(requests);
        }
        for (auto& request : pending) request->taken.set_value(TakeOwnership(request->text));

        // XPending flushes our answers and reads what has arrived.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case SelectionRequest: OnSelectionRequest(event.xselectionrequest); break;
            case SelectionClear: OnSelectionClear(event.xselectionclear); break;
            case PropertyNotify:
                if (event.xproperty.state == PropertyDelete)
                    OnPropertyDeleted(event.xproperty.window, event.xproperty.atom);
                break;
            default: break;
            }
        }
        DropStalledTransfers();

        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(xfd, &readable);
        FD_SET(wake[0], &readable);
        timeval second{1, 0};
        select(std::max(xfd, wake[0]) + 1, &readable, nullptr, nullptr, transfers.empty() ? nullptr : &second);
    }
}

// A timestamp from the server: the time of a zero-length append to our own
// window. Ownership must not be taken with CurrentTime (ICCCM).
Time ClipboardServer::Impl::ServerTime() {
    XChangeProperty(display, window, timestampProbe, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        display, &event,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
            auto* self = reinterpret_cast<Impl*>(arg);
            return e->type == PropertyNotify && e->xproperty.window == self->window &&
                   e->xproperty.atom == self->timestampProbe;
        },
        reinterpret_cast<XPointer>(this));
    return event.xproperty.time;
}

bool ClipboardServer::Impl::TakeOwnership(const std::string& newText) {
    ErrorTrap trap(display);
    const Time time = ServerTime();
    XSetSelectionOwner(display, clipboard, window, time);
    if (XGetSelectionOwner(display, clipboard) != window || trap.Check() != 0) return false;
    text = std::make_shared<const std::string>(newText);
    ownedSince = time;
    serving = true;
    requestLog.Clear();
    pageOf = None;  // its process is asked once per text: a window id may be reused
    Trace("own %zu", newText.size());
    return true;
}

void ClipboardServer::Impl::OnSelectionRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = None;  // refused unless answered below
    reply.time = request.time;

    // Obsolete clients name no property: the target serves as one.
    const Atom property = request.property != None ? request.property : request.target;
    const bool ours = serving && text && request.selection == clipboard && request.owner == window &&
                      (request.time == CurrentTime || request.time >= ownedSince);
    if (ours) {
        const bool forText = request.target == utf8String || request.target == textPlainUtf8 ||
                             request.target == XA_STRING;
        long pid = 0;
        const ClipboardReader reader = ReaderOf(request.requestor, pid);
        requestLog.Add(reader, forText);
        if (trace)
            Trace("request %s %s requestor 0x%lx pid %ld property %s time %lu",
                  reader == ClipboardReader::Target  ? "target"
                  : reader == ClipboardReader::Other ? "other"
                                                     : "unknown",
                  AtomName(request.target).c_str(), request.requestor, pid, AtomName(property).c_str(),
                  static_cast<unsigned long>(request.time));
    }
    ErrorTrap trap(display);  // the requestor may be gone already
    if (ours && Answer(request.requestor, request.target, property)) reply.property = property;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// The process of a window's client; 0 when the server cannot tell (a remote
// client, a window already gone).
long ClipboardServer::Impl::PidOf(Window window) {
    long pid = 0;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    ErrorTrap trap(display);
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i)
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&values[i]);
        XResClientIdsDestroy(count, values);
    }
    if (trap.Check() != 0) pid = 0;
    return pid;
}

// Whether the request comes from the target window's client or its process.
// A browser may read through another connection of its process than the one
// that made its window (Chromium on X11 reads through the window's own); an
// input method or a clipboard manager is another process, and counts as Other
// even when it runs as the same user. The requestor's process is asked anew
// each time: a client that has gone leaves its id base to the next one.
ClipboardReader ClipboardServer::Impl::ReaderOf(Window requestor, long& pid) {
    const Window page = target;
    if (page == None || !hasXRes) return ClipboardReader::Unknown;
    const bool pageClient = (requestor & ~clientMask) == (page & ~clientMask);
    // The page's process, once per text: when it decides, or for the log.
    if ((!pageClient || trace) && pageOf != page) {
        pageOf = page;
        pagePid = PidOf(page);
        Trace("target 0x%lx pid %ld", page, pagePid);
    }
    if (pageClient) return ClipboardReader::Target;
    pid = PidOf(requestor);
    return pagePid != 0 && pid == pagePid ? ClipboardReader::Target : ClipboardReader::Other;
}

void ClipboardServer::Impl::Trace(const char* format, ...) {
    if (!trace) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // steady_clock's, and Python's time.monotonic()
    // The key thread notes its Ctrl+V while this thread serves: each line goes
    // out in one write, so lines never interleave.
    char line[512];
    int used = std::snprintf(line, sizeof line, "%lld.%06ld ", static_cast<long long>(now.tv_sec),
                             now.tv_nsec / 1000);
    va_list args;
    va_start(args, format);
    used += std::vsnprintf(line + used, sizeof line - used, format, args);
    va_end(args);
    used = std::min<int>(used, sizeof line - 2);
    line[used] = '\n';
    std::fwrite(line, 1, used + 1, trace);
    std::fflush(trace);
}

const std::string& ClipboardServer::Impl::AtomName(Atom atom) {
    auto [it, added] = atomNames.try_emplace(atom);
    if (added) {
        ErrorTrap trap(display);
        if (char* name = XGetAtomName(display, atom)) {
            it->second = name;
            XFree(name);
        }
    }
    return it->second;
}

bool ClipboardServer::Impl::Answer(Window requestor, Atom target, Atom property) {
    if (target == targets) {
        const long list[] = {static_cast<long>(targets), static_cast<long>(timestamp),
                             static_cast<long>(utf8String), static_cast<long>(textPlainUtf8),
                             static_cast<long>(XA_STRING)};
        XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), std::size(list));
        return true;
    }
    if (target == timestamp) {
        const long time = static_cast<long>(ownedSince);
        XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    if (target == utf8String || target == textPlainUtf8) return Send(requestor, property, target, text);
    if (target == XA_STRING) {
        auto latin1 = Utf8ToLatin1(*text);
        if (!latin1) return false;  // not representable: the requestor asks for UTF-8 instead
        return Send(requestor, property, XA_STRING, std::make_shared<const std::string>(std::move(*latin1)));
    }
    return false;  // MULTIPLE and other conversions are not offered
}

bool ClipboardServer::Impl::Send(Window requestor, Atom property, Atom type,
                                 std::shared_ptr<const std::string> data) {
    if (data->size() <= chunkLimit) {
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
        return true;
    }
    // Too large for one request: INCR. Watch the requestor's properties before
    // announcing the size, so that its first delete is not missed.
    XSelectInput(display, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data->size());
    XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back({requestor, property, type, std::move(data), 0, Clock::now()});
    return true;
}

void ClipboardServer::Impl::OnPropertyDeleted(Window requestor, Atom property) {
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (it == transfers.end()) return;
    ErrorTrap trap(display);
    const std::size_t chunk = std::min(chunkLimit, it->data->size() - it->offset);
    XChangeProperty(display, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), static_cast<int>(chunk));
    it->offset += chunk;
    it->lastProgress = Clock::now();
    // The zero-length chunk just written ends the transfer.
    if (chunk == 0 || trap.Check() != 0) DropTransfer(it);
}

void ClipboardServer::Impl::DropTransfer(std::vector<Transfer>::iterator it) {
    const Window requestor = it->requestor;
    transfers.erase(it);
    const bool stillUsed = std::any_of(transfers.begin(), transfers.end(),
                                       [&](const Transfer& t) { return t.requestor == requestor; });
    if (!stillUsed) {
        ErrorTrap trap(display);
        XSelectInput(display, requestor, NoEventMask);
    }
}

void ClipboardServer::Impl::DropStalledTransfers() {
    const auto now = Clock::now();
    for (auto it = transfers.begin(); it != transfers.end();) {
        if (now - it->lastProgress > kTransferTimeout) {
            DropTransfer(it);
            it = transfers.begin();
        } else {
            ++it;
        }
    }
}

void ClipboardServer::Impl::OnSelectionClear(const XSelectionClearEvent& clear) {
    if (clear.selection != clipboard) return;
    // A clear queued before we took the selection again is stale.
    if (XGetSelectionOwner(display, clipboard) == window) return;
    serving = false;
    text.reset();  // transfers in progress keep their own copy
}

}  // namespace listoria::x11
