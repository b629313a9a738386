// The preset operations behind the window's handlers: list at creation, save,
// load on the user's pick, delete. Every message, confirmation and change of
// the preset list happens here; a front end only forwards its events.
#pragma once

#include <string>
#include <string_view>

#include "ui/form.h"

namespace listoria::ui {

inline constexpr std::string_view kNoPresetName = "設定名が記入されていません";
inline constexpr std::string_view kOverwriteQuestion = "その設定名は既に存在します。上書きして宜しいですか？";
inline constexpr std::string_view kPresetSaved = "設定が保存されました";
inline constexpr std::string_view kSaveFailed = "エラーが発生しました";
inline constexpr std::string_view kPresetDamaged = "データが改竄されているか壊れています";
inline constexpr std::string_view kNoPresetSelected = "設定が選択されていません";
inline constexpr std::string_view kNoFileAccess = "ファイルにアクセスできません";
std::string DeleteQuestion(std::string_view name);

// The window was created: fill the preset list from disk, nothing selected.
void FormCreate(Form& form);
// `hozon` was clicked: save the listing under the name in `settei_name`.
void hozonClick(Form& form);
// The user chose an item of `now`: load that preset into the window.
void nowChange(Form& form);
// `delete` was clicked: delete the selected preset after asking.
void deleteClick(Form& form);

}  // namespace listoria::ui
