// Puts texts on the Windows clipboard from a thread of its own, rendered only
// when a program asks for them (delayed rendering), so that every read is
// seen: the owner's thread renders the asked format and logs who asked. It
// keeps pumping messages while the GUI thread sleeps in a transfer's pauses;
// an owner that does not answer makes other programs' OpenClipboard and
// GetClipboardData wait.
#pragma once

#include <memory>
#include <string_view>

#include "desktop/clipboard_requests.h"

namespace listoria::win32 {

class ClipboardOwner {
public:
    // nullptr when the thread or its window cannot be created.
    static std::unique_ptr<ClipboardOwner> Start();
    // Renders whatever is still unrendered (WM_RENDERALLFORMATS), so that the
    // last text stays on the clipboard after the owner is gone.
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Replaces the clipboard's contents with the text, offered as
    // CF_UNICODETEXT, and as CF_TEXT in code page 932 with CF_LOCALE Japanese,
    // for programs that read only ANSI text, whatever this system's code page.
    // False when the clipboard could not be opened (another program holds it).
    bool SetText(std::string_view utf8);

    // The window whose process is the page's reader (the browser the run
    // activated); a read by any other process is Other, and so is a read
    // with no window during a run (KeepForTarget). `window` is an HWND.
    void SetTarget(void* window);
    // While on (during a run), a text the target has not read yet is rendered
    // for the target only: Windows keeps a rendered format and asks the owner
    // no more, so a stranger's read would hide the page's own read from us.
    // Other readers, windowless ones included, get no data for it until the
    // page has read it or the run is over.
    void KeepForTarget(bool on);

    // The reads of the text served now.
    ClipboardRequestLog& Requests();

private:
    struct Impl;
    explicit ClipboardOwner(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace listoria::win32
