// Serves the CLIPBOARD selection from a thread of its own, with its own X
// connection, so that paste requests are answered while the GUI thread sleeps
// in a transfer's pauses (a browser gives up on a paste after about 3 s).
// With LISTORIA_CLIPBOARD_LOG set to a file name, every ownership and request
// is appended there with its CLOCK_MONOTONIC time and reader, and each Ctrl+V
// the run sends (Note), for measuring how a browser reads.
#pragma once

#include <memory>
#include <string_view>

#include "desktop/clipboard_requests.h"

namespace listoria::x11 {

class ClipboardServer {
public:
    // Connects to the display (nullptr: $DISPLAY) and starts serving nothing;
    // nullptr when the display cannot be opened.
    static std::unique_ptr<ClipboardServer> Open(const char* displayName);
    ~ClipboardServer();
    ClipboardServer(const ClipboardServer&) = delete;
    ClipboardServer& operator=(const ClipboardServer&) = delete;

    // Takes CLIPBOARD with this text; false when the ownership was not obtained.
    // The text stays served until another client takes CLIPBOARD or this
    // server is destroyed.
    bool SetText(std::string_view utf8);
    // True while this server owns CLIPBOARD.
    bool Serving() const;
    // The window whose client counts as the page: requests from that client
    // (its X connection, or another of its process) are the target's.
    void SetTarget(unsigned long window);
    // The requests for the text served now.
    ClipboardRequestLog& Requests();
    // Writes a line to the request log (LISTORIA_CLIPBOARD_LOG), if there is
    // one: a key the run sent, to time the requests against.
    void Note(const char* what);
    // The window that owns the selection, for tests.
    unsigned long OwnerWindow() const;

private:
    struct Impl;
    explicit ClipboardServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace listoria::x11
