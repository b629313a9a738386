/*
 * Turns the outcome of a run into the text shown to the seller, or into an empty string when there
 * is nothing to tell. RunReport gathers the facts, and the helpers word them: why and where the
 * run stopped, which fields were not pasted, which differ on the page and which radio groups are
 * in doubt. Positions in the plan become listing values through the step starts, and values become
 * names through FieldLabel.
 */
#include "ui/run_report.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "listing/listing_values.h"

namespace listoria::ui {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The stopped action matters only for DesktopFailed, where it tells a window not brought forward
// from a failed click or key.
std::string_view StopReason(PlayResult result, Action::Type stoppedAction) {
    switch (result) {
    case PlayResult::Completed: return {};
    case PlayResult::FocusLost: return "出品ページからキーボードの入力先が離れたため、転送を中止しました。";
    case PlayResult::WindowClosed: return "出品ページのウィンドウが閉じられたため、転送を中止しました。";
    case PlayResult::ClipboardFailed: return "クリップボードに文字を置けなかったため、転送を中止しました。";
    case PlayResult::DesktopFailed:
        if (stoppedAction == Action::Type::Activate)
            return "出品ページのウィンドウを前面に出せなかったため、転送を中止しました。";
        if (stoppedAction == Action::Type::Click)
            return "出品ページをクリックできなかったため、転送を中止しました。";
        return "キー入力を送れなかったため、転送を中止しました。";
    }
    return {};
}

// No value means the stop came before the first field, and a value of kValueCount or more means it
// came after the last, so FieldLabel gets only valid indexes.
std::string StopPlace(const StepStarts& steps, std::size_t index) {
    const auto value = ValueAt(steps, index);
    if (!value) return "中止した時点：項目の入力を始める前";
    if (*value >= kValueCount) return "中止した時点：すべての項目の入力の後";
    return "中止した項目：" + FieldLabel(*value);
}

// The fields named one after another.
std::string Labels(const std::vector<std::size_t>& values) {
    std::string labels;
    for (std::size_t value : values) labels += (labels.empty() ? "" : "、") + FieldLabel(value);
    return labels;
}

// The radio groups whose moves the run began to play and the receipt did
// not read back.
std::vector<std::size_t> RadioGroupsReached(const PlayOutcome& outcome, const StepStarts& steps,
                                            const Receipt* receipt) {
    std::vector<std::size_t> groups;
    // The range test comes first because steps may carry values beyond the table. A group starting
    // at action 40 is left out when the run stopped at 40 and listed when it stopped at 41.
    for (const StepStart& step : steps)
        if (step.value < kValueCount && kValueTable.at(step.value).kind == ValueKind::Radio &&
            step.action < outcome.stoppedAt &&
            !(receipt && std::find(receipt->read.begin(), receipt->read.end(), step.value) != receipt->read.end()))
            groups.push_back(step.value);
    return groups;
}

// The text's first kHeldLength characters (code points), and an ellipsis
// when there were more.
constexpr std::size_t kHeldLength = 20;
std::string Shortened(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        // The test is met at the first byte of character 21, so the cut never splits a character:
        // 21 characters of three bytes each are cut at byte 60, while exactly 20 come back whole.
        if (count++ == kHeldLength) return text.substr(0, i) + "…";
    }
    return text;
}

}  // namespace

std::string FieldLabel(std::size_t value) {
    const ValueSpec& spec = kValueTable.at(value);
    // A field without a caption but with items is named by those items joined with a slash; with
    // neither, the name is empty.
    if (!spec.caption.empty() || spec.items.empty()) return std::string(spec.caption);
    std::string label;
    for (std::string_view item : spec.items) label += (label.empty() ? "" : "／") + std::string(item);
    return label;
}

std::string HeldText(std::size_t value, const ControlState& held) {
    if (held.text) {
        // Line breaks would split the report's lines.
        std::string text = Shortened(*held.text);
        // Shortening came first, so a CR LF pair counts as two of the 20 characters and leaves two
        // spaces.
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        return text.empty() ? "空欄" : "「" + text + "」";
    }
    if (held.checked) return *held.checked ? "チェックあり" : "チェックなし";
    if (held.selected) {
        const auto& items = kValueTable.at(value).items;
        const int index = *held.selected;
        if (index >= 0 && static_cast<std::size_t>(index) < items.size())
            return items[index].empty() ? "空欄" : "「" + std::string(items[index]) + "」";
        // The page may offer more choices than the table knows; index 5 is then reported as the
        // sixth.
        if (index >= 0) return std::to_string(index + 1) + "番目の選択肢";
        return "選択なし";
    }
    return "読み取れず";
}

std::string RunReport(const PlayOutcome& outcome, const Plan& plan, const StepStarts& steps,
                      bool radioPairsUnsure, const Receipt* receipt) {
    const std::vector<std::size_t> unsure =
        radioPairsUnsure ? RadioGroupsReached(outcome, steps, receipt) : std::vector<std::size_t>{};
    // A null receipt means no comparison, and this flag also guards the later uses of the pointer.
    const bool differing = receipt && !receipt->differing.empty();
    if (outcome.Delivered() && unsure.empty() && !differing) return {};
    std::string report;
    if (outcome.Delivered()) {
        report = "転送は最後まで行いました。";
    } else if (outcome.result == PlayResult::Completed) {
        report = "転送は最後まで行いましたが、出品ページが読み取らなかった文字があります。";
    } else {
        // A stop index past the plan's end falls back to a key event, which selects the general
        // key input message.
        const auto stopped = outcome.stoppedAt < plan.size() ? plan[outcome.stoppedAt].type : Action::Type::KeyEvent;
        report = std::string(StopReason(outcome.result, stopped)) + std::string(kLineBreak) +
                 StopPlace(steps, outcome.stoppedAt);
    }
    std::vector<std::size_t> unread;
    // Actions belonging to no listing field are dropped, as they have no label.
    for (std::size_t index : outcome.unread)
        if (const auto value = ValueAt(steps, index); value && *value < kValueCount) unread.push_back(*value);
    if (!unread.empty()) report += std::string(kLineBreak) + "貼り付けられなかった項目：" + Labels(unread);
    if (differing) {
        report += std::string(kLineBreak) + "出品ページの内容が転送した内容と違う項目：";
        for (const NotedControl& reading : receipt->differing)
            report += std::string(kLineBreak) + "・" + FieldLabel(reading.key) + "（出品ページでは" +
                      HeldText(reading.key, reading.state) + "）";
    }
    if (!unsure.empty())
        report += std::string(kLineBreak) + "このブラウザーでは逆のボタンが選ばれていることがある項目：" + Labels(unsure);
    report += std::string(kLineBreak) + "出品ページの内容を確かめてから出品してください。";
    return report;
}

}  // namespace listoria::ui
