#include "desktop/win32/clipboard_owner.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "desktop/win32/wide_text.h"

namespace listoria::win32 {
namespace {

constexpr UINT kSetTextMessage = WM_APP + 1;
constexpr LCID kJapanese = 0x0411;
// Another program (a clipboard manager, say) may hold the clipboard for a
// moment, again and again; tries for half a second ride that out, and cost
// nothing when the clipboard is free.
constexpr int kOpenAttempts = 50;
constexpr DWORD kOpenRetryMs = 10;
constexpr wchar_t kWindowClass[] = L"ListoriaClipboardOwner";
// The formats offered for every text, in the order they are offered.
constexpr std::array<UINT, 3> kFormats{CF_UNICODETEXT, CF_TEXT, CF_LOCALE};

struct SetTextRequest {
    std::wstring wide;
    bool ok = false;
};

// A movable global block holding the bytes, as SetClipboardData takes it.
HGLOBAL GlobalCopy(const void* data, std::size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, data, size);
    GlobalUnlock(block);
    return block;
}

// The clipboard takes a block only on success; otherwise it is ours to free.
bool Put(UINT format, HGLOBAL block) {
    if (!block) return false;
    if (SetClipboardData(format, block)) return true;
    GlobalFree(block);
    return false;
}

// The program holding the clipboard open may be waiting for us to render a
// format of the text before: its WM_RENDERFORMAT is answered while we wait,
// or both would wait until our tries ran out.
bool OpenWithRetries(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (OpenClipboard(owner)) return true;
        MsgWaitForMultipleObjectsEx(0, nullptr, kOpenRetryMs, QS_SENDMESSAGE, 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // delivers sent messages
    }
    return false;
}

}  // namespace

// Everything but the log, the target and the keep switch belongs to the
// owner's thread: the window procedure is the only one to touch it.
struct ClipboardOwner::Impl {
    std::thread thread;
    HWND window = nullptr;
    ClipboardRequestLog log;
    std::atomic<DWORD> targetProcess{0};
    std::atomic<bool> keepForTarget{false};

    bool serving = false;      // the clipboard holds our text, some of it perhaps unrendered
    std::wstring wide;         // the text served
    std::array<bool, kFormats.size()> rendered{};
    bool readByPage = false;   // a text format went to a reader other than a stranger

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool PutText(HWND owner, std::wstring text);
    ClipboardReader ReaderNow() const;
    bool Render(UINT format);
    void RenderAll(HWND owner);
};

// The program asking is the one holding the clipboard open: GetClipboardData
// is only allowed between its OpenClipboard and CloseClipboard.
ClipboardReader ClipboardOwner::Impl::ReaderNow() const {
    const DWORD target = targetProcess.load();
    const HWND reader = GetOpenClipboardWindow();
    if (!reader) {
        // Opened with no window: nobody to name. During a run it is not the
        // page, since browsers open the clipboard with a window of their own
        // (Chrome's and Edge's clipboard window, OLE's in Internet Explorer
        // and Firefox); small clipboard tools and scripts open it so.
        return keepForTarget.load() && target != 0 ? ClipboardReader::Other : ClipboardReader::Unknown;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(reader, &process);
    return target != 0 && process == target ? ClipboardReader::Target : ClipboardReader::Other;
}

// Hands the clipboard one format of the text; while a format is being asked
// for, the reader holds the clipboard open, so it is not opened here.
bool ClipboardOwner::Impl::Render(UINT format) {
    bool ok = false;
    if (format == CF_UNICODETEXT) {
        ok = Put(format, GlobalCopy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
    } else if (format == CF_TEXT) {
        const std::string ansi = ToCodePage932(wide);
        ok = Put(format, GlobalCopy(ansi.c_str(), ansi.size() + 1));
    } else if (format == CF_LOCALE) {
        ok = Put(format, GlobalCopy(&kJapanese, sizeof kJapanese));
    }
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        if (kFormats[i] == format) rendered[i] = rendered[i] || ok;
    return ok;
}

// The owner is going away: every format still unrendered is rendered now, so
// the text stays on the clipboard without us.
void ClipboardOwner::Impl::RenderAll(HWND owner) {
    if (!serving || !OpenWithRetries(owner)) return;
    // Someone else may have taken the clipboard meanwhile: theirs stays.
    if (GetClipboardOwner() == owner)
        for (std::size_t i = 0; i < kFormats.size(); ++i)
            if (!rendered[i]) Render(kFormats[i]);
    CloseClipboard();
    serving = false;
}

bool ClipboardOwner::Impl::PutText(HWND owner, std::wstring text) {
    if (!OpenWithRetries(owner)) return false;
    // Emptying sends us WM_DESTROYCLIPBOARD for the text before.
    bool ok = EmptyClipboard() != FALSE;
    if (ok) {
        wide = std::move(text);
        rendered = {};
        readByPage = false;
        log.Clear();
        serving = true;
        // Offered with no data: Windows asks with WM_RENDERFORMAT when a
        // program wants one. SetClipboardData returns no handle for an offer,
        // so the offer is checked by what the clipboard now lists.
        for (UINT format : kFormats) {
            SetClipboardData(format, nullptr);
            ok = ok && IsClipboardFormatAvailable(format);
        }
    }
    CloseClipboard();
    return ok;
}

LRESULT CALLBACK ClipboardOwner::Impl::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return impl ? impl->Handle(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ClipboardOwner::Impl::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kSetTextMessage: {
        auto* request = reinterpret_cast<SetTextRequest*>(lParam);
        request->ok = PutText(window, std::move(request->wide));
        return 0;
    }
    case WM_RENDERFORMAT: {
        if (!serving) return 0;
        const UINT format = static_cast<UINT>(wParam);
        const bool text = format == CF_UNICODETEXT || format == CF_TEXT;
        const ClipboardReader reader = ReaderNow();
        log.Add(reader, text);
        // A stranger first (another process's window, or no window at all)
        // would leave the text rendered, and the page's read unseen: it gets
        // nothing until the page has read.
        if (reader == ClipboardReader::Other && keepForTarget.load() && targetProcess.load() != 0 && !readByPage)
            return 0;
        if (Render(format) && text && reader != ClipboardReader::Other) readByPage = true;
        return 0;
    }
    case WM_RENDERALLFORMATS:
        RenderAll(window);
        return 0;
    case WM_DESTROYCLIPBOARD:
        // Emptied, by us for the next text or by another program: nothing of
        // ours is left to serve.
        serving = false;
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::unique_ptr<ClipboardOwner> ClipboardOwner::Start() {
    auto impl = std::make_unique<Impl>();
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    impl->thread = std::thread([&created, state = impl.get()] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Impl::Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassW(&windowClass);  // fails harmlessly when already registered
        // A message-only window: never shown, never enumerated, yet it can own the clipboard.
        HWND hwnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), state);
        created.set_value(hwnd);
        if (!hwnd) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    impl->window = window.get();
    if (!impl->window) {
        impl->thread.join();
        return nullptr;
    }
    return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(impl)));
}

ClipboardOwner::ClipboardOwner(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ClipboardOwner::~ClipboardOwner() {
    // Destroying the owner window brings WM_RENDERALLFORMATS first.
    PostMessageW(impl_->window, WM_CLOSE, 0, 0);
    impl_->thread.join();
}

bool ClipboardOwner::SetText(std::string_view utf8) {
    SetTextRequest request{Widen(utf8)};
    SendMessageW(impl_->window, kSetTextMessage, 0, reinterpret_cast<LPARAM>(&request));
    return request.ok;
}

void ClipboardOwner::SetTarget(void* window) {
    DWORD process = 0;
    if (!window || !GetWindowThreadProcessId(static_cast<HWND>(window), &process)) process = 0;
    impl_->targetProcess.store(process);
}

void ClipboardOwner::KeepForTarget(bool on) { impl_->keepForTarget.store(on); }

ClipboardRequestLog& ClipboardOwner::Requests() { return impl_->log; }

}  // namespace listoria::win32
