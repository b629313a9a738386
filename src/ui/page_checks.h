// Checking the page after a run reads it through the desktop's accessibility
// interface, whose switch is global to the seller's desktop and lasts across
// logins: turning it on is the seller's choice, asked once, and a "no" is
// kept until the seller changes it (listoria --page-checks on).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "desktop/desktop.h"
#include "transfer/player.h"
#include "ui/form.h"

namespace listoria::ui {

// Asked before the first run into a page while the desktop's switch is off.
inline constexpr std::string_view kPageChecksQuestion =
    "転送のあと、出品ページの各項目が転送したとおりになっているかを Listoria が確かめられるようにしますか？\r\n"
    "そのために、デスクトップのアクセシビリティ機能（ほかのアプリがウィンドウの内容を読み取れるようにする設定）を"
    "オンにします。この設定はデスクトップ全体に効き、次にログインした後も続きます。\r\n"
    "Firefox はすぐに、Chromium と Google Chrome は次に起動したときから確かめられるようになります。\r\n"
    "「いいえ」を選ぶと、今後は尋ねません（listoria --page-checks on でいつでもオンにできます）。";

// Told once per program start after a run that played to its end but whose
// page could not be read although the switch is on.
inline constexpr std::string_view kPageNotChecked =
    "出品ページの各項目を、転送したとおりになっているか確かめられませんでした"
    "（ブラウザーがアクセシビリティ機能で出品ページを公開していません）。\r\n"
    "Chromium と Google Chrome は、アクセシビリティ機能がオンになった後に起動し直すと確かめられるようになります。";

// The file that keeps the seller's answer: "page-checks" in the program's
// settings folder ($XDG_CONFIG_HOME/listoria, else ~/.config/listoria).
// Empty where none can be named, and on Windows, which has no such switch.
std::filesystem::path PageChecksAnswerFile();
// The answer kept there: nullopt when the seller was never asked (or the
// file cannot be read).
std::optional<bool> StoredPageChecksAnswer(const std::filesystem::path& file);
// Keeps the answer; false when it could not be written.
bool StorePageChecksAnswer(const std::filesystem::path& file, bool yes);

// What one program start knows about the checks.
struct PageChecks {
    std::filesystem::path answerFile = PageChecksAnswerFile();
    bool toldUnchecked = false;
};

// Before a run into the page: where the desktop's switch is off and the
// seller has not said no, asks, keeps the answer and turns the switch on on
// a yes.
void OfferPageChecks(Form& form, Desktop& desktop, PageChecks& checks);
// After a run: the notice that its page could not be read, once per
// program start, for a run that played to its end with nothing read while
// the switch is on; empty otherwise.
std::string_view UncheckedNotice(Desktop& desktop, const PlayOutcome& outcome, PageChecks& checks);

}  // namespace listoria::ui
