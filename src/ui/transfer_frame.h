// The frame of one transfer run, as the transfer worker hands it to the GUI
// thread: the in-progress flag, the search for the listing page with its
// not-found message, and the run itself, which ends silently when it
// delivered the whole listing and otherwise tells the seller what is missing.
#pragma once

#include "desktop/desktop.h"
#include "desktop/open_desktop.h"
#include "ui/form.h"
#include "ui/page_checks.h"

namespace listoria::ui {

// Shown when the run ended on an error of the desktop itself.
inline constexpr std::string_view kRunFailed =
    "転送中にエラーが発生したため、転送を中止しました。\r\n出品ページの内容を確かめてから出品してください。";

// Shown instead of a run while another window of the program is transferring:
// one transfer at a time, or the two listings would mix in the browser.
inline constexpr std::string_view kAnotherWindowTransfers =
    "別の Listoria のウィンドウが転送しています。\r\nその転送が終わってから、もう一度転送してください。";

// Shown instead of a run when the desktop asked the seller whether Listoria
// may type into the page (GNOME on Wayland asks once per login) and the
// answer was no, or no answer came.
inline constexpr std::string_view kTypingNotAllowed =
    "出品ページへの入力が許可されなかったため、転送しませんでした。\r\n"
    "GNOME が表示する確認で「ログアウトまで許可する」を選ぶと転送できます。"
    "もう一度転送すると、改めて確認が表示されます。";

// Told once, at the first transfer, in a KDE Plasma session on Wayland whose
// KWin withholds its protocols from the program: what to do so that browsers
// running as Wayland clients are reached too.
inline constexpr std::string_view kKWinGrantMissing =
    "KDE Plasma（Wayland）が、ほかのアプリのウィンドウへの入力を Listoria に許可していません。\r\n"
    "このままでは、X11 で動くブラウザー（例: chromium --ozone-platform=x11）にしか転送できません。\r\n"
    "Listoria をパッケージ（.deb）からインストールし、/usr/bin/listoria として起動してください。"
    "インストール後は、いったんログアウトしてからログインし直してください。";

// Told once, at the first transfer, in a GNOME session on Wayland where
// Listoria's Shell extension does not answer: how to switch it on, that the
// Shell loads an extension installed since the login only at the next one,
// and what to do when the Shell is newer than every release the installed
// extension names (it then reports it OUT OF DATE, and switching it on
// cannot help).
inline constexpr std::string_view kGnomeExtensionMissing =
    "GNOME（Wayland）で、Listoria の GNOME Shell 拡張機能が動いていません。\r\n"
    "このままでは、X11 で動くブラウザー（例: chromium --ozone-platform=x11）にしか転送できません。\r\n"
    "「拡張機能」アプリで「Listoria」をオンにするか、端末で\r\n"
    "gnome-extensions enable listoria@listoria.github.io\r\n"
    "を実行してください。拡張機能は Listoria のパッケージ（.deb）と一緒にインストールされ、"
    "/usr/bin/listoria として起動した Listoria だけに応えます。\r\n"
    "インストールした後は、いったんログアウトしてからログインし直してください（拡張機能はログインのときに読み込まれます）。\r\n"
    "端末で gnome-extensions info listoria@listoria.github.io を実行して「OUT OF DATE」と表示されるときは、"
    "この GNOME の版に、インストールされている Listoria が対応していません。Listoria を新しい版に更新してください。";

// Told once, at the first transfer, when the GNOME Shell extension refuses
// this program because it was not started as the installed /usr/bin/listoria.
inline constexpr std::string_view kGnomeProgramNotInstalled =
    "GNOME（Wayland）で、Listoria の GNOME Shell 拡張機能が、この Listoria からの転送を受け付けません。"
    "拡張機能は、パッケージ（.deb）からインストールされた /usr/bin/listoria として起動した Listoria だけに応えます。\r\n"
    "このままでは、X11 で動くブラウザー（例: chromium --ozone-platform=x11）にしか転送できません。\r\n"
    "Listoria をパッケージからインストールし、/usr/bin/listoria として起動してください。";

// Told once, at the first transfer, when the extension loaded at the login
// refuses the installed program because an upgrade replaced its file while
// it ran: starting the program again is all it takes.
inline constexpr std::string_view kGnomeProgramReplaced =
    "Listoria は、起動した後で新しい版に更新されました。GNOME Shell 拡張機能は、更新前から動いているこの Listoria "
    "からの転送を受け付けません。\r\n"
    "このままでは、X11 で動くブラウザー（例: chromium --ozone-platform=x11）にしか転送できません。\r\n"
    "Listoria をいったん終了して、起動し直してください。";

// The text of a notice about the desktop's choice; empty for none.
std::string_view DesktopNoticeText(DesktopNotice notice);

// Sets `transferring` to 1, looks for the listing page on the desktop (none
// when desktop is null) and either informs the user that it is missing or
// plays the form's listing into it, then shows the run's report when it did
// not deliver every field; while another window of the program transfers,
// says so and does nothing else. `transferring` is back at 0 when it returns,
// however the run ended; nothing escapes. A notice from opening the desktop
// is shown first (the flag already 1 while its box is open). With checks
// (what this program start knows of the page checks), the seller is offered
// the checks before the run where the desktop's switch is off, and told once
// when a run's page could not be read.
void TransferListing(Form& form, Desktop* desktop, int& transferring,
                     DesktopNotice notice = DesktopNotice::Nothing, PageChecks* checks = nullptr) noexcept;

}  // namespace listoria::ui
