#include "desktop/win32/clipboard_owner.h"

#include <windows.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "desktop/win32/wide_text.h"

namespace listoria::win32 {
namespace {

constexpr UINT kSetTextMessage = WM_APP + 1;
constexpr LCID kJapanese = 0x0411;
// Another program (a clipboard viewer, say) may hold the clipboard for a
// moment; a few short tries ride that out without holding up the run.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 10;
constexpr wchar_t kWindowClass[] = L"ListoriaClipboardOwner";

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

bool PutText(HWND owner, const std::wstring& wide) {
    bool open = false;
    for (int attempt = 0; attempt < kOpenAttempts && !open; ++attempt) {
        open = OpenClipboard(owner) != FALSE;
        if (!open) Sleep(kOpenRetryMs);
    }
    if (!open) return false;
    bool ok = EmptyClipboard() != FALSE;
    const std::string ansi = ToCodePage932(wide);
    ok = ok && Put(CF_UNICODETEXT, GlobalCopy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
    ok = ok && Put(CF_TEXT, GlobalCopy(ansi.c_str(), ansi.size() + 1));
    ok = ok && Put(CF_LOCALE, GlobalCopy(&kJapanese, sizeof kJapanese));
    CloseClipboard();
    return ok;
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kSetTextMessage: {
        auto* request = reinterpret_cast<SetTextRequest*>(lParam);
        request->ok = PutText(window, request->wide);
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

struct ClipboardOwner::Impl {
    std::thread thread;
    HWND window = nullptr;
};

std::unique_ptr<ClipboardOwner> ClipboardOwner::Start() {
    auto impl = std::make_unique<Impl>();
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    impl->thread = std::thread([&created] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassW(&windowClass);  // fails harmlessly when already registered
        // A message-only window: never shown, never enumerated, yet it can own the clipboard.
        HWND hwnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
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
    PostMessageW(impl_->window, WM_CLOSE, 0, 0);
    impl_->thread.join();
}

bool ClipboardOwner::SetText(std::string_view utf8) {
    SetTextRequest request{Widen(utf8)};
    SendMessageW(impl_->window, kSetTextMessage, 0, reinterpret_cast<LPARAM>(&request));
    return request.ok;
}

}  // namespace listoria::win32
