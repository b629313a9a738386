#include "desktop/wayland/clipboard.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "data-control-client-protocol.h"
#include "desktop/wayland/connection.h"

namespace listoria::wayland {

namespace {

// What a paste may ask for: the Wayland names, and the X11 ones that XWayland
// clients ask through the compositor's bridge.
constexpr const char* kMimeTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

bool Offered(const char* mimeType) {
    for (const char* type : kMimeTypes)
        if (std::strcmp(type, mimeType) == 0) return true;
    return false;
}

// A reader that stops reading must not hold the writer forever.
constexpr int kWriteTimeoutMs = 3000;

// Writes the text on a thread of its own: a slow reader must not hold up the
// connection's thread, which also carries the run's key events.
void WriteAndClose(int fd, std::string text) {
    std::thread([fd, text = std::move(text)] {
        // A reader that leaves before the end closes the pipe: the write
        // fails (EPIPE) instead of the SIGPIPE ending the program. The signal
        // is this thread's, and goes with it.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            pollfd writable{fd, POLLOUT, 0};
            if (poll(&writable, 1, kWriteTimeoutMs) <= 0) break;
            const ssize_t written = write(fd, data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        close(fd);
    }).detach();
}

void IgnoreOffer(void*, zwlr_data_control_offer_v1*, const char*) {}

void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static const zwlr_data_control_offer_v1_listener listener = {&IgnoreOffer};
    zwlr_data_control_offer_v1_add_listener(offer, &listener, nullptr);
}

// This program never reads the clipboard: every offer is dropped when it is announced.
void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer) zwlr_data_control_offer_v1_destroy(offer);
}

void OnFinished(void* data, zwlr_data_control_device_v1* device) {
    zwlr_data_control_device_v1_destroy(device);
    *static_cast<zwlr_data_control_device_v1**>(data) = nullptr;
}

}  // namespace

struct Clipboard::Source {
    Source(Clipboard* owner, zwlr_data_control_source_v1* proxy, std::string_view text)
        : owner(owner), proxy(proxy), text(text) {}
    ~Source() { zwlr_data_control_source_v1_destroy(proxy); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    Clipboard* owner;
    zwlr_data_control_source_v1* proxy;
    std::string text;
};

Clipboard::Clipboard(Connection& connection, zwlr_data_control_manager_v1* manager, wl_seat* seat)
    : connection_(connection), manager_(manager) {
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat);
    static const zwlr_data_control_device_v1_listener listener = {&OnDataOffer, &OnSelection, &OnFinished};
    zwlr_data_control_device_v1_add_listener(device_, &listener, &device_);
}

Clipboard::~Clipboard() {
    source_.reset();
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    zwlr_data_control_manager_v1_destroy(manager_);
}

void Clipboard::OnSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd) {
    auto* source = static_cast<Source*>(data);
    Clipboard* owner = source->owner;
    // The compositor passes on any type a reader names, offered or not.
    const bool text = Offered(mimeType);
    // Only the text served now counts: a late send to a replaced source
    // (asked before the compositor switched) belongs to the text before.
    if (owner->source_.get() == source)
        owner->requests_.Add(ClipboardReader::Unknown, text);
    // Every offered type is the same UTF-8 bytes; any other gets nothing.
    if (text)
        WriteAndClose(fd, source->text);
    else
        close(fd);
}

void Clipboard::OnCancelled(void* data, zwlr_data_control_source_v1*) {
    // Another client took the selection: this text is no longer wanted.
    auto* source = static_cast<Source*>(data);
    Clipboard* owner = source->owner;
    if (owner->source_.get() == source) owner->source_.reset();
}

bool Clipboard::SetText(std::string_view utf8) {
    if (!device_) return false;
    auto source = std::make_unique<Source>(this, zwlr_data_control_manager_v1_create_data_source(manager_), utf8);
    static const zwlr_data_control_source_v1_listener listener = {&Clipboard::OnSend, &Clipboard::OnCancelled};
    zwlr_data_control_source_v1_add_listener(source->proxy, &listener, source.get());
    for (const char* type : kMimeTypes) zwlr_data_control_source_v1_offer(source->proxy, type);
    zwlr_data_control_device_v1_set_selection(device_, source->proxy);
    // The source replaced stays until the compositor has switched, so that
    // a paste asked for meanwhile is still answered.
    std::unique_ptr<Source> previous = std::move(source_);
    source_ = std::move(source);
    // From here on only sends to the new source are logged: none can come
    // before the compositor has switched, and those for the text before
    // (still answered) are not this text's.
    requests_.Clear();
    const bool ok = connection_.Roundtrip();
    previous.reset();
    return ok && source_ != nullptr;
}

}  // namespace listoria::wayland
