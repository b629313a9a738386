// The main window as plain data, for the toolkit-neutral handlers: the listing,
// the preset list and the name box, with every message box recorded as
// "info: TEXT", "ask: TEXT" or "error: TEXT" and confirmations answered from a
// queue.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form.h"

namespace listoria::testutil {

class FakeForm : public ui::Form {
public:
    ListingValues listing;
    ui::PresetList presets;
    std::string preset_name;

    std::vector<std::string> shown;
    std::deque<bool> answers;         // a question beyond these is answered no
    bool unexpected_question = false;  // set when that happened
    std::function<void()> on_inform;   // runs while an information box is open

    ListingValues Listing() const override { return listing; }
    void SetListing(const ListingValues& values) override { listing = values; }
    ui::PresetList Presets() const override { return presets; }
    void SetPresets(const ui::PresetList& list) override { presets = list; }
    std::string PresetName() const override { return preset_name; }
    void SetPresetName(const std::string& name) override { preset_name = name; }

    void Inform(std::string_view text) override {
        shown.push_back("info: " + std::string(text));
        if (on_inform) on_inform();
    }
    bool Confirm(std::string_view text) override {
        shown.push_back("ask: " + std::string(text));
        if (answers.empty()) {
            unexpected_question = true;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowError(std::string_view text) override { shown.push_back("error: " + std::string(text)); }
};

inline std::string Info(std::string_view text) { return "info: " + std::string(text); }
inline std::string Ask(std::string_view text) { return "ask: " + std::string(text); }
inline std::string Error(std::string_view text) { return "error: " + std::string(text); }

}  // namespace listoria::testutil
