#include "ui/preset_operations.h"

#include <exception>

#include "presets/preset_store.h"

namespace listoria::ui {

std::string DeleteQuestion(std::string_view name) {
    return std::string("設定：").append(name).append(" を削除しても宜しいですか？");
}

void FormCreate(Form& form) { form.SetPresets({ListPresets(), -1}); }

void hozonClick(Form& form) {
    const std::string name = form.PresetName();
    if (name.empty()) {
        form.Inform(kNoPresetName);
        return;
    }
    const bool exists = PresetFileExists(name);
    if (exists && !form.Confirm(kOverwriteQuestion)) return;
    // Each failure of the file work is one case with one text.
    try {
        SavePreset(name, form.Listing());
    } catch (const std::exception&) {
        form.Inform(kSaveFailed);
        return;
    }
    if (!exists) {
        PresetList presets = form.Presets();
        presets.names.push_back(name);  // added at the end, not chosen
        form.SetPresets(presets);
    }
    form.Inform(kPresetSaved);
}

void nowChange(Form& form) {
    const std::string name = form.Presets().SelectedName();
    try {
        form.SetListing(LoadPreset(name));
    } catch (const std::exception&) {
        // Nothing was assigned: the window keeps every value it had.
        form.Inform(kPresetDamaged);
        return;
    }
    form.SetPresetName(name);
}

void deleteClick(Form& form) {
    PresetList presets = form.Presets();
    const std::string name = presets.SelectedName();
    if (name.empty()) {
        form.Inform(kNoPresetSelected);
        return;
    }
    if (!form.Confirm(DeleteQuestion(name))) return;
    if (!DeletePreset(name)) form.Inform(kNoFileAccess);
    // The item goes whether or not the file did.
    presets.names.erase(presets.names.begin() + presets.selected);
    presets.selected = -1;
    form.SetPresets(presets);
    form.SetPresetName("");
}

}  // namespace listoria::ui
