// Puts texts on the Windows clipboard from a thread of its own. The owner's
// thread keeps pumping messages while the GUI thread sleeps in a transfer's
// pauses; an owner that does not answer makes other programs' OpenClipboard
// wait (about 1.5 s a paste under Wine).
#pragma once

#include <memory>
#include <string_view>

#include "desktop/clipboard_requests.h"

namespace listoria::win32 {

class ClipboardOwner {
public:
    // nullptr when the thread or its window cannot be created.
    static std::unique_ptr<ClipboardOwner> Start();
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Replaces the clipboard's contents with the text as CF_UNICODETEXT, and
    // as CF_TEXT in code page 932 with CF_LOCALE Japanese, for programs that
    // read only ANSI text, whatever this system's code page. False when the
    // clipboard could not be opened (another program holds it).
    bool SetText(std::string_view utf8);
    // The reads of the text served now.
    ClipboardRequestLog& Requests();

private:
    struct Impl;
    explicit ClipboardOwner(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace listoria::win32
