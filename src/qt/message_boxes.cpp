#include "qt/message_boxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString ApplicationTitle(const QString& program_path) {
    QString name = QFileInfo(program_path).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() { return ApplicationTitle(QCoreApplication::applicationFilePath()); }

namespace {

// Without a parent a dialog is placed in the middle of the screen; exec() makes
// it application-modal, so the window takes no input meanwhile.
void PrepareBox(QMessageBox& box, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon) {
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(icon);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
}

void ShowWithOk(QMessageBox& box) {
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace

void MessageBoxPrompter::Inform(const QString& text) {
    QMessageBox box;
    PrepareBox(box, text);
    ShowWithOk(box);
}

void MessageBoxPrompter::ShowError(const QString& text) {
    QMessageBox box;
    PrepareBox(box, text, QMessageBox::Critical);
    ShowWithOk(box);
}

bool MessageBoxPrompter::Confirm(const QString& text) {
    QMessageBox box;
    PrepareBox(box, text);
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);  // Esc and closing the box both answer no
    box.exec();
    return box.clickedButton() == yes;
}
