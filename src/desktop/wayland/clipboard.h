// The clipboard through the data-control protocol: a source that serves one
// text for as long as it holds the selection, answering from the connection's
// thread, so the text stays pasteable after the run and while the GUI thread
// sleeps. The compositor keeps no copy: the text lives as long as the source.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/clipboard_requests.h"

struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;

namespace listoria::wayland {

class Connection;

class Clipboard {
public:
    // On the connection's thread (or before it starts).
    Clipboard(Connection& connection, zwlr_data_control_manager_v1* manager, wl_seat* seat);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // On the connection's thread: makes the text the selection, replacing the
    // one served before; false when the compositor did not take it.
    bool SetText(std::string_view utf8);
    // Under the connection's lock: whether a text of ours is the selection.
    bool Serving() const { return source_ != nullptr; }
    // Any thread: the sends asked of the text served now. The protocol does
    // not name who asks, so every one may be the page's (Unknown).
    ClipboardRequestLog& Requests() { return requests_; }

private:
    struct Source;
    static void OnSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd);
    static void OnCancelled(void* data, zwlr_data_control_source_v1*);

    Connection& connection_;
    zwlr_data_control_manager_v1* manager_;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::unique_ptr<Source> source_;  // the one holding the selection
    ClipboardRequestLog requests_;
};

}  // namespace listoria::wayland
