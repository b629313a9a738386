/*
 * Asks the seller for leave to read the page back after a run, keeps the answer in a one-word
 * file, and supplies the notice for a page that stayed unread. OfferPageChecks belongs before the
 * run and UncheckedNotice after it. Both use the same PageChecks: its file carries the answer
 * between program starts, its flag limits the notice to one.
 */
#include "ui/page_checks.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace listoria::ui {

namespace {

constexpr std::string_view kYes = "on";
constexpr std::string_view kNo = "off";

std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path PageChecksAnswerFile() {
#ifdef _WIN32
    return {};  // no switch to ask about: UI Automation needs none
#else
    std::filesystem::path config = FromEnvironment("XDG_CONFIG_HOME");
    // A relative setting counts as unset; otherwise the file's place would change with the working
    // directory.
    if (config.empty() || config.is_relative()) {
        const std::filesystem::path home = FromEnvironment("HOME");
        if (home.empty()) return {};
        config = home / ".config";
    }
    return config / "listoria" / "page-checks";
#endif
}

std::optional<bool> StoredPageChecksAnswer(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    std::ifstream in(file);
    std::string answer;
    if (!(in >> answer)) return std::nullopt;
    if (answer == kYes) return true;
    if (answer == kNo) return false;
    return std::nullopt;
}

bool StorePageChecksAnswer(const std::filesystem::path& file, bool yes) {
    if (file.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // Written beside and renamed over: the answer is the old one or the new one, never half of one.
    const std::filesystem::path written = file.string() + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        out << (yes ? kYes : kNo) << '\n';
        // Flushing here reveals a failed open or write before the rename, while the old answer
        // still stands.
        if (!out.flush()) return false;
    }
    std::filesystem::rename(written, file, error);
    return !error;
}

void OfferPageChecks(Form& form, Desktop& desktop, PageChecks& checks) {
    if (desktop.PageReadingSwitch() != Desktop::ReadingSwitch::Off) return;
    // An unasked seller gives nullopt, which does not equal false, so the question follows.
    if (StoredPageChecksAnswer(checks.answerFile) == false) return;
    const bool yes = form.Confirm(kPageChecksQuestion);
    StorePageChecksAnswer(checks.answerFile, yes);
    if (yes) desktop.SetPageReadingSwitch(true);
}

std::string_view UncheckedNotice(Desktop& desktop, const PlayOutcome& outcome, PageChecks& checks) {
    const bool read = outcome.controlsRead && !outcome.readings.empty();
    if (checks.toldUnchecked || outcome.result != PlayResult::Completed || read) return {};
    // Returning before the flag is set keeps the one notice for a later run with the switch on.
    if (desktop.PageReadingSwitch() != Desktop::ReadingSwitch::On) return {};
    checks.toldUnchecked = true;
    return kPageNotChecked;
}

}  // namespace listoria::ui
