// The real message boxes: caption, icon, buttons, default and Escape answers,
// placement. Each box is answered from a timer while exec() waits.
#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "qt/message_boxes.h"
#include "when_box_opens.h"

namespace {

// Sorts the texts, so the comparisons below do not depend on the order in which the box lists its
// buttons.
QStringList ButtonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) texts.append(button->text());
    texts.sort();
    return texts;
}

}  // namespace

// WhenBoxOpens has to come before the prompter call in each test, because that call blocks until
// the box is answered. The callback copies what it sees into locals, and the checks run after the
// box is gone.
class MessageBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void informationBox() {
        QString title, text;
        QStringList buttons;
        // Starts at a value other than the expected NoIcon, so a callback that never ran cannot
        // pass the icon check.
        QMessageBox::Icon icon = QMessageBox::Warning;
        QPoint centre_offset;
        WhenBoxOpens([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = ButtonTexts(box);
            centre_offset = box->frameGeometry().center() - box->screen()->availableGeometry().center();
            QTest::keyClick(box, Qt::Key_Return);
        });
        MessageBoxPrompter().Inform("設定が保存されました");
        QCOMPARE(title, QString("message_boxes_test"));
        QCOMPARE(text, QString("設定が保存されました"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, QStringList{"OK"});
        // manhattanLength is |dx| + |dy|: an offset of (2, -1) gives 3 and passes, (3, 2) gives 5
        // and fails. The slack leaves room for rounding.
        QVERIFY2(centre_offset.manhattanLength() <= 4, "the box stands in the middle of the screen");
    }

    // The box for an error that escaped a handler: the error icon, one "OK".
    void errorBox() {
        QString title, text;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenBoxOpens([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = ButtonTexts(box);
            // QMessageBox takes its only button as the answer to Escape, so the box closes without
            // an explicit escape button.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // text() returns the string as it was set, so the tags have to come back unchanged. This
        // does not check how they are drawn.
        MessageBoxPrompter().ShowError("<b>書けません</b>");
        QCOMPARE(title, QString("message_boxes_test"));
        QCOMPARE(text, QString("<b>書けません</b>"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QStringList{"OK"});
    }

    // The number in "how" selects the case in the switch of confirmationBox.
    void confirmationBox_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Enter takes the default, yes") << 0 << true;
        QTest::newRow("click yes") << 1 << true;
        QTest::newRow("click no") << 2 << false;
        QTest::newRow("Escape") << 3 << false;
        QTest::newRow("closed") << 4 << false;
        QTest::newRow("Alt+N") << 5 << false;
    }
    void confirmationBox() {
        QFETCH(int, how);
        QFETCH(bool, yes);
        QString title;
        QStringList buttons;
        QString default_button;
        QMessageBox::Icon icon = QMessageBox::Warning;
        WhenBoxOpens([&](QMessageBox* box) {
            title = box->windowTitle();
            icon = box->icon();
            buttons = ButtonTexts(box);
            // Without a default button the text stays empty, and the comparison at the end fails
            // instead of the callback dereferencing null.
            default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
            QAbstractButton* yes_button = nullptr;
            QAbstractButton* no_button = nullptr;
            // The conditional picks which pointer to assign: the button with the yes text goes to
            // yes_button, any other to no_button.
            for (QAbstractButton* button : box->buttons())
                (button->text() == "はい(&Y)" ? yes_button : no_button) = button;
            switch (how) {
            case 0: QTest::keyClick(box, Qt::Key_Return); break;
            case 1: yes_button->click(); break;
            case 2: no_button->click(); break;
            case 3: QTest::keyClick(box, Qt::Key_Escape); break;
            case 4: box->close(); break;
            // The "&N" in the button text makes Alt+N its shortcut.
            case 5: QTest::keyClick(box, Qt::Key_N, Qt::AltModifier); break;
            }
        });
        QCOMPARE(MessageBoxPrompter().Confirm("設定：a を削除しても宜しいですか？"), yes);
        QCOMPARE(title, QString("message_boxes_test"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        // This is sorted order, not screen order: い (U+3044) comes before は (U+306F).
        QCOMPARE(buttons, (QStringList{"いいえ(&N)", "はい(&Y)"}));
        QCOMPARE(default_button, QString("はい(&Y)"));
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
