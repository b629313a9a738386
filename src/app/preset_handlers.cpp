// The preset operations: list at creation, save, load on the user's pick, delete.
// Every failure of the file work is one case with one fixed text.
#include <exception>

#include <QComboBox>
#include <QLineEdit>

#include "app/main_window.h"
#include "presets/preset_store.h"

void TForm1::FormCreate() {
    for (const std::string& name : listoria::ListPresets())
        now->addItem(QString::fromStdString(name));
    now->setCurrentIndex(-1);  // adding to an empty list selects its first item
}

void TForm1::hozonClick() {
    const QString name = settei_name->text();
    if (name.isEmpty()) {
        prompter().Inform(QStringLiteral("設定名が記入されていません"));
        return;
    }
    const std::string file_name = name.toStdString();
    const bool exists = listoria::PresetFileExists(file_name);
    if (exists && !prompter().Confirm(QStringLiteral("その設定名は既に存在します。上書きして宜しいですか？")))
        return;
    try {
        listoria::SavePreset(file_name, Listing());
    } catch (const std::exception&) {
        prompter().Inform(QStringLiteral("エラーが発生しました"));
        return;
    }
    if (!exists) {
        const int selected = now->currentIndex();
        now->addItem(name);
        now->setCurrentIndex(selected);  // the new item is added, not chosen
    }
    prompter().Inform(QStringLiteral("設定が保存されました"));
}

void TForm1::nowChange(int /*index*/) {
    const QString name = now->currentText();
    try {
        SetListing(listoria::LoadPreset(name.toStdString()));
    } catch (const std::exception&) {
        // Nothing was assigned: the window keeps every value it had.
        prompter().Inform(QStringLiteral("データが改竄されているか壊れています"));
        return;
    }
    settei_name->setText(name);
}

void TForm1::deleteClick() {
    const QString name = now->currentText();
    if (name.isEmpty()) {
        prompter().Inform(QStringLiteral("設定が選択されていません"));
        return;
    }
    if (!prompter().Confirm(QStringLiteral("設定：") + name + QStringLiteral(" を削除しても宜しいですか？")))
        return;
    if (!listoria::DeletePreset(name.toStdString()))
        prompter().Inform(QStringLiteral("ファイルにアクセスできません"));
    now->removeItem(now->currentIndex());
    now->setCurrentIndex(-1);
    settei_name->clear();
}
