// The main window as built: every control's name, kind, parent, geometry and
// text, the tab order, the starting values, and how the kinds behave.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "qt/controls.h"
#include "qt/main_window.h"
#include "qt/message_boxes.h"

using listoria::ListingValues;
using listoria::ValueIndex;

namespace {

// The view's own length is passed because a string_view need not end in a zero byte. The bytes are
// read as UTF-8, which the Japanese item texts need.
QString Str(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a control shows of its own: a label's or button's text, a group box's
// caption, a radio group's two button texts joined by '|'.
QString ShownText(QWidget* widget) {
    // The radio group is asked first so that its two button texts are included, not just a
    // caption. With an empty caption the result begins with the bar: con15 gives
    // "|支払い終了時に発送|オークション終了時に発送", which is how its row in kControls is written.
    if (auto* radio = qobject_cast<RadioGroup*>(widget))
        return radio->title() + "|" + radio->Button(0)->text() + "|" + radio->Button(1)->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    // QAbstractButton covers both push buttons and check boxes. The check boxes carry no text of
    // their own, since separate labels stand beside them, so their rows expect an empty string.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
    // An index of -1 gives an empty text here. That is why con19 and con26 have "" in kControls,
    // while con25, which starts on its first item, has "2".
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    // Reached by a plain QFrame such as Panel1, which has no text to show.
    return QString();
}

// The focus stop's control: a radio button stands for its group.
QString StopName(QWidget* widget) {
    // With no focus widget the name is "(none)", so a lost focus shows up as a readable mismatch
    // in the compared lists.
    if (!widget) return QStringLiteral("(none)");
    // Relies on the radio button being a direct child of its group. The tab order lists can then
    // name con15 and con15_2 without saying which of the two buttons took the focus.
    if (qobject_cast<QRadioButton*>(widget)) return widget->parentWidget()->objectName();
    return widget->objectName();
}

// Records the addresses that the link labels hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival. The test compares the whole list, so an address opened twice fails
    // just as a wrong one does.
    QList<QUrl> opened;
public slots:
    // Has to be a slot taking a QUrl: QDesktopServices::setUrlHandler finds it at run time by the
    // name "open", so renaming it means changing that string too.
    void open(const QUrl& url) { opened.append(url); }
};

// Every control: name, class, parent, left, top, width, height, shown text.
struct Row {
    // Positions are relative to the parent, as QWidget::geometry() reports them. For example con26
    // stands at (112, 21) in GroupBox1, which itself stands at (8, 352), so on the panel it is at
    // (120, 373).
    const char* name;
    const char* kind;
    const char* parent;
    int x, y, w, h;
    const char* text;
};
// This one table drives controls, noOtherControls and everyControlInsideTheWindow, so a control
// added to the window or removed from it needs its row changed here. The two buttons inside a
// RadioGroup have no rows of their own; their texts are part of the group's row. The order of the
// rows is not the tab order, which tabOrder spells out separately.
const Row kControls[] = {
    {"Panel1", "QFrame", "Form1", 0, 0, 790, 569, ""},
    {"con1", "QLineEdit", "Panel1", 56, 12, 417, 20, ""},
    {"con2", "QPlainTextEdit", "Panel1", 56, 40, 417, 81, ""},
    {"con3", "QCheckBox", "Panel1", 64, 133, 17, 17, ""},
    {"con4", "QCheckBox", "Panel1", 64, 149, 17, 17, ""},
    {"con5", "QCheckBox", "Panel1", 64, 165, 17, 17, ""},
    {"con6", "QCheckBox", "Panel1", 64, 181, 17, 17, ""},
    {"con7", "QCheckBox", "Panel1", 64, 197, 17, 17, ""},
    {"con8", "QCheckBox", "Panel1", 64, 213, 17, 17, ""},
    {"con15", "RadioGroup", "Panel1", 392, 183, 169, 49, "|支払い終了時に発送|オークション終了時に発送"},
    {"con11", "QCheckBox", "Panel1", 179, 149, 17, 17, ""},
    {"con9", "QCheckBox", "Panel1", 179, 133, 17, 17, ""},
    {"con12", "QCheckBox", "Panel1", 179, 165, 17, 17, ""},
    {"con13", "QCheckBox", "Panel1", 179, 181, 17, 17, ""},
    {"con14", "QCheckBox", "Panel1", 179, 197, 17, 17, ""},
    {"con16", "QCheckBox", "Panel1", 64, 240, 17, 17, ""},
    {"con17", "QCheckBox", "Panel1", 179, 240, 17, 17, ""},
    {"con18", "QCheckBox", "Panel1", 64, 264, 17, 17, ""},
    {"con19", "QComboBox", "Panel1", 144, 262, 113, 20, ""},
    {"con20", "QLineEdit", "Panel1", 376, 263, 137, 20, ""},
    {"con21", "QCheckBox", "Panel1", 64, 291, 17, 17, ""},
    {"con22", "QCheckBox", "Panel1", 208, 291, 17, 17, ""},
    {"con23", "QLineEdit", "Panel1", 104, 315, 33, 20, ""},
    {"con24", "QLineEdit", "Panel1", 224, 315, 65, 20, ""},
    {"con25", "QComboBox", "Panel1", 432, 313, 49, 20, "2"},
    {"GroupBox1", "QGroupBox", "Panel1", 8, 352, 281, 177, "追加オプション"},
    {"GroupBox2", "QGroupBox", "Panel1", 320, 353, 241, 177, "有料オプション"},
    {"Button1", "QPushButton", "Panel1", 592, 448, 177, 73, "ヤフオク出品ページへ転送"},
    {"con15_2", "RadioGroup", "Panel1", 392, 129, 169, 49, "|落札者が送料負担|出品者が送料負担"},
    {"GroupBox3", "QGroupBox", "Panel1", 576, 16, 209, 233, "設定"},

    {"Label1", "QLabel", "Panel1", 8, 16, 39, 12, "タイトル"},
    {"Label4", "QLabel", "Panel1", 8, 40, 36, 12, "説明文"},
    {"Label5", "QLabel", "Panel1", 8, 136, 48, 12, "決済方法"},
    {"Label9", "QLabel", "Panel1", 83, 136, 48, 12, "商品代引"},
    {"Label11", "QLabel", "Panel1", 198, 136, 84, 12, "みずほ銀行決済"},
    {"Label7", "QLabel", "Panel1", 83, 152, 48, 12, "銀行振込"},
    {"Label14", "QLabel", "Panel1", 198, 152, 48, 12, "現金書留"},
    {"Label6", "QLabel", "Panel1", 83, 168, 48, 12, "郵便振替"},
    {"Label2", "QLabel", "Panel1", 198, 168, 186, 12, "Yahooかんたん決済（クレジット決済）"},
    {"Label8", "QLabel", "Panel1", 83, 184, 84, 12, "e-bank銀行決済"},
    {"Label3", "QLabel", "Panel1", 198, 184, 78, 12, "クレジットカード"},
    {"Label10", "QLabel", "Panel1", 83, 200, 71, 12, "JNB銀行決済"},
    {"Label15", "QLabel", "Panel1", 198, 200, 149, 12, "NTTコム・セーフティパス決済"},
    {"Label12", "QLabel", "Panel1", 83, 216, 70, 12, "UFJ銀行決済"},
    {"Label16", "QLabel", "Panel1", 8, 242, 24, 12, "発送"},
    {"Label17", "QLabel", "Panel1", 83, 242, 70, 12, "海外発送する"},
    {"Label18", "QLabel", "Panel1", 198, 242, 141, 12, "Yahooゆうパックで発送可能"},
    {"Label54", "QLabel", "Panel1", 576, 264, 77, 12, "Yahoo! Auction"},
    {"Label19", "QLabel", "Panel1", 8, 266, 48, 12, "出品地域"},
    {"Label20", "QLabel", "Panel1", 83, 266, 46, 12, "公開する"},
    {"Label21", "QLabel", "Panel1", 286, 266, 84, 12, "市区町村（任意）"},
    {"yahoo_auction", "LinkLabel", "Panel1", 621, 282, 140, 12, "https://auctions.yahoo.co.jp/"},
    {"Label23", "QLabel", "Panel1", 83, 294, 101, 12, "オークションチェック"},
    {"Label24", "QLabel", "Panel1", 227, 294, 114, 12, "イオンレジオークション"},
    {"Label22", "QLabel", "Panel1", 8, 295, 42, 12, "エスクロ"},
    {"Label58", "QLabel", "Panel1", 576, 312, 116, 12, "作者（MARLOWAY)"},
    {"Label25", "QLabel", "Panel1", 8, 319, 48, 12, "詳細設定"},
    {"Label26", "QLabel", "Panel1", 72, 319, 24, 12, "数量"},
    {"Label27", "QLabel", "Panel1", 168, 319, 48, 12, "開始価格"},
    {"Label28", "QLabel", "Panel1", 296, 319, 12, 12, "円"},
    {"Label29", "QLabel", "Panel1", 336, 319, 86, 12, "オークション期間"},
    {"Label30", "QLabel", "Panel1", 488, 319, 12, 12, "日"},
    {"mymail", "LinkLabel", "Panel1", 621, 339, 111, 12, LISTORIA_MAKER_MAIL},
    {"myurl", "LinkLabel", "Panel1", 621, 362, 150, 12, LISTORIA_MAKER_URL},
    {"Label57", "QLabel", "Panel1", 576, 390, 60, 12, "※動作環境"},
    {"Label13", "QLabel", "Panel1", 584, 408, 163, 12, "当ソフトはInternetExplorer5以降"},
    {"Label52", "QLabel", "Panel1", 584, 424, 192, 12, "1024*768での動作を想定しております"},

    {"con26", "QComboBox", "GroupBox1", 112, 21, 49, 20, ""},
    {"con27", "QCheckBox", "GroupBox1", 112, 48, 17, 17, ""},
    {"con28", "QCheckBox", "GroupBox1", 112, 72, 17, 17, ""},
    {"con29", "QLineEdit", "GroupBox1", 112, 93, 65, 20, ""},
    {"con30", "QComboBox", "GroupBox1", 112, 117, 129, 20, "午前0時～午前1時"},
    {"con31", "QComboBox", "GroupBox1", 112, 141, 49, 20, "0"},
    {"Label31", "QLabel", "GroupBox1", 16, 24, 84, 12, "入札者評価制限"},
    {"Label32", "QLabel", "GroupBox1", 16, 48, 48, 12, "自動延長"},
    {"Label33", "QLabel", "GroupBox1", 16, 72, 48, 12, "早期終了"},
    {"Label34", "QLabel", "GroupBox1", 16, 96, 72, 12, "希望落札価格"},
    {"Label37", "QLabel", "GroupBox1", 181, 97, 12, 12, "円"},
    {"Label35", "QLabel", "GroupBox1", 16, 120, 48, 12, "終了時間"},
    {"Label36", "QLabel", "GroupBox1", 16, 144, 60, 12, "自動再出品"},

    {"con32", "QLineEdit", "GroupBox2", 173, 19, 33, 20, ""},
    {"con33", "QCheckBox", "GroupBox2", 88, 44, 17, 17, ""},
    {"con34", "QCheckBox", "GroupBox2", 88, 68, 17, 17, ""},
    {"con35", "QComboBox", "GroupBox2", 88, 92, 129, 20, "なし"},
    {"con36", "QLineEdit", "GroupBox2", 88, 117, 73, 20, ""},
    {"con37", "QLineEdit", "GroupBox2", 88, 142, 73, 20, ""},
    {"Label38", "QLabel", "GroupBox2", 11, 23, 98, 12, "注目のオークション"},
    {"Label44", "QLabel", "GroupBox2", 119, 24, 51, 12, "１日あたり"},
    {"Label45", "QLabel", "GroupBox2", 215, 25, 12, 12, "円"},
    {"Label39", "QLabel", "GroupBox2", 11, 47, 66, 12, "太字テキスト"},
    {"Label40", "QLabel", "GroupBox2", 11, 71, 36, 12, "背景色"},
    {"Label41", "QLabel", "GroupBox2", 11, 95, 71, 12, "ギフトアイコン"},
    {"Label42", "QLabel", "GroupBox2", 11, 119, 48, 12, "即買価格"},
    {"Label46", "QLabel", "GroupBox2", 167, 121, 12, 12, "円"},
    {"Label43", "QLabel", "GroupBox2", 11, 146, 72, 12, "最低落札価格"},
    {"Label47", "QLabel", "GroupBox2", 168, 147, 12, 12, "円"},

    {"now", "QComboBox", "GroupBox3", 64, 30, 137, 20, ""},
    {"delete", "QPushButton", "GroupBox3", 96, 62, 105, 20, "現在の設定を削除"},
    {"settei_name", "QLineEdit", "GroupBox3", 50, 135, 103, 20, ""},
    {"hozon", "QPushButton", "GroupBox3", 160, 135, 41, 20, "保存"},
    {"sleep_time", "QComboBox", "GroupBox3", 80, 182, 121, 20, "普通"},
    {"Label48", "QLabel", "GroupBox3", 6, 34, 48, 12, "設定選択"},
    {"Label49", "QLabel", "GroupBox3", 6, 115, 94, 12, "現在の設定を保存"},
    {"Label50", "QLabel", "GroupBox3", 6, 139, 42, 12, "設定名："},
    {"Label51", "QLabel", "GroupBox3", 6, 187, 65, 12, "転送スピード"},
};

}  // namespace

// Each test that needs a window builds its own TForm1 on the stack, so no control state passes
// from one test to the next. What the tests do share is the process's working directory, which
// stays on the temporary directory from initTestCase to cleanupTestCase. Functions ending in _data
// supply the rows for the test of the same name, which Qt Test runs once per row.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_dir_;  // no "list" here: the preset list starts empty
    // Kept so that the process has left the temporary directory by the time work_dir_ is destroyed
    // and deletes it.
    QString previous_dir_;

private slots:
    // Runs once, before the first test. The old path has to be read before setCurrent replaces it,
    // and a failure here makes Qt Test skip the tests rather than run them in the wrong directory.
    void initTestCase() {
        QVERIFY(work_dir_.isValid());
        previous_dir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work_dir_.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(previous_dir_); }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // The control's name doubles as the row's tag, so a failure report names the control and
        // one control can be run alone.
        for (const Row& row : kControls)
            QTest::newRow(row.name) << QString(row.name) << QString(row.kind) << QString(row.parent)
                                    << QRect(row.x, row.y, row.w, row.h) << QString(row.text);
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        TForm1 form;
        // findChild searches the whole tree below the form, so finding the control says nothing
        // about where it sits. The parent is therefore compared on its own below.
        auto* widget = form.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        // className() gives the exact class, not a base. A LinkLabel is also a QLabel, but a row
        // saying "QLabel" would fail for it.
        QCOMPARE(widget->metaObject()->className(), kind);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(ShownText(widget), text);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Labels fit their text in the stand-in font: at the designed place,
            // never smaller than designed, never cutting their text.
            QCOMPARE(widget->pos(), geometry.topLeft());
            QVERIFY(widget->width() >= geometry.width());
            QVERIFY(widget->height() >= geometry.height());
            // The designed size alone would not show a cut text, because the font in use may need
            // more room than the design gave. The size hint is what the label needs for its
            // present text and font.
            QVERIFY(widget->width() >= label->sizeHint().width());
            QVERIFY(widget->height() >= label->sizeHint().height());
            // A label that accepted focus would become an extra stop in the tab order.
            QVERIFY(label->focusPolicy() == Qt::NoFocus);
        } else {
            // The other kinds do not grow with their text, so position and size have to match the
            // table exactly.
            QCOMPARE(widget->geometry(), geometry);
        }
    }

    // Nothing but the designed controls sits on the window, the panel and the
    // group boxes.
    void noOtherControls() {
        TForm1 form;
        QStringList shown;
        for (const char* container : {"Form1", "Panel1", "GroupBox1", "GroupBox2", "GroupBox3"}) {
            // The form is not among its own children, so findChild cannot return it and it is
            // taken directly.
            QWidget* parent = container == QString("Form1") ? &form : form.findChild<QWidget*>(container);
            // Direct children are enough and keep out the inner widgets of the composite controls,
            // such as the radio buttons in a group or the view of a drop-down list. A widget
            // without a name would add an empty string and fail the comparison.
            for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                shown.append(child->objectName());
        }
        QStringList designed;
        for (const Row& row : kControls) designed.append(row.name);
        // Both lists are sorted because the order of children need not match the order of the
        // table. Sorting keeps duplicates, so two controls sharing a name are noticed as well.
        shown.sort();
        designed.sort();
        QCOMPARE(shown, designed);
    }

    // Nothing is cut off by the window's edges; only the panel's lower strip
    // lies outside, and nothing is placed there.
    void everyControlInsideTheWindow() {
        TForm1 form;
        const QRect client = form.rect();
        for (const Row& row : kControls) {
            // The panel is 569 high in a window 538 high, so its last 31 rows of pixels lie
            // outside and it cannot pass this check. The controls reach less far down: GroupBox2,
            // for instance, ends at 353 + 177 = 530.
            if (row.name == QString("Panel1")) continue;
            auto* widget = form.findChild<QWidget*>(row.name);
            // geometry() would be relative to the parent, so the top left corner is mapped to the
            // form before it is compared with the form's area.
            const QRect area(widget->mapTo(&form, QPoint(0, 0)), widget->size());
            QVERIFY2(client.contains(area), row.name);
            const QRect parent_area = widget->parentWidget()->rect();
            // Lying inside the window is not enough: Qt clips a child to its parent, so a control
            // could be within the window and still be cut off by its group box.
            QVERIFY2(parent_area.contains(widget->geometry()), row.name);
        }
    }

    void window() {
        TForm1 form;
        QCOMPARE(form.objectName(), QString("Form1"));
        QCOMPARE(form.windowTitle(), QString("Listoria for Yahoo! Auction ver1.4 ( InternetExplorer専用 )"));
        QCOMPARE(form.size(), QSize(792, 538));
        // Minimum and maximum equal to the size are what keep the user from resizing the window.
        QCOMPARE(form.minimumSize(), QSize(792, 538));
        QCOMPARE(form.maximumSize(), QSize(792, 538));
        // The window is not shown in this test, so this is the position the form asks for, before
        // a window manager has a say.
        QCOMPARE(form.pos(), QPoint(113, 91));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!form.windowIcon().isNull());
        // value(0) gives an invalid size if the icon offers none, so that case ends as a failed
        // comparison and not as a read past the end.
        QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(19, 19));
        // Form1 here is the global pointer, not the object name checked above. Building the window
        // has to set it.
        QCOMPARE(Form1, &form);
    }

    void lookAndFont() {
        TForm1 form;
        // The window's background has to be the colour of the buttons, and autoFillBackground
        // makes the form paint it.
        QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
        QVERIFY(form.autoFillBackground());
        // ＭＳ Ｐゴシック is not installed here: its stand-in is asked for by name.
        QCOMPARE(form.font().family(), QString("IPAPGothic"));
        QCOMPARE(form.font().pixelSize(), 12);
        // font() tells which family was asked for, QFontInfo which one was really found. Comparing
        // both catches a silent substitution by the font system.
        QCOMPARE(QFontInfo(form.font()).family(), QString("IPAPGothic"));
        // Every control inherits the window's font.
        auto* title = form.findChild<QLineEdit*>("con1");
        QCOMPARE(title->font(), form.font());
        QCOMPARE(QFontInfo(title->font()).family(), QString("IPAPGothic"));
        QCOMPARE(QFontInfo(title->font()).pixelSize(), 12);

        const QColor shadow = form.palette().color(QPalette::Shadow);
        for (const char* note : {"Label57", "Label13", "Label52"})
            QCOMPARE(form.findChild<QLabel*>(note)->palette().color(QPalette::WindowText), shadow);
        // Guards the loop above: if ordinary labels had the shadow colour too, the three notes
        // would pass without being set apart.
        QVERIFY(form.findChild<QLabel*>("Label1")->palette().color(QPalette::WindowText) != shadow);

        for (const char* link : {"yahoo_auction", "mymail", "myurl"}) {
            auto* label = form.findChild<QLabel*>(link);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
            QVERIFY(label->font().underline());
            // Underlining a label means giving it a font of its own. The family is compared to
            // show that doing so did not lose the window's font.
            QCOMPARE(label->font().family(), form.font().family());
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        }
        // Label58 is a plain label standing among the links; the underline must not reach it.
        QVERIFY(!form.findChild<QLabel*>("Label58")->font().underline());
    }

    // The designed family wherever the font database holds it, under any of
    // its names; else the stand-in, by its own name; else the designed one
    // for fontconfig to match. Installed here: IPA P Gothic, whose Japanese
    // name stands for a designed font installed under a localized name.
    void fontFamilyChoice_data() {
        QTest::addColumn<QString>("designed");
        QTest::addColumn<QString>("stand_in");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("designed installed") << "IPAPGothic" << "DejaVu Sans" << "IPAPGothic";
        // The name comes back as it was asked for: "IPA Pゴシック" is not turned into "IPAPGothic",
        // although both name the same installed font.
        QTest::newRow("designed under its localized name") << "IPA Pゴシック" << "DejaVu Sans" << "IPA Pゴシック";
        QTest::newRow("designed missing") << "ＭＳ Ｐゴシック" << "IPAPGothic" << "IPAPGothic";
        QTest::newRow("both missing") << "ＭＳ Ｐゴシック" << "No Such Gothic" << "ＭＳ Ｐゴシック";
    }

    void fontFamilyChoice() {
        QFETCH(QString, designed);
        QFETCH(QString, stand_in);
        QFETCH(QString, chosen);
        QCOMPARE(ChooseFontFamily(designed, stand_in), chosen);
    }

    void tabOrder() {
        // The order follows neither the numbers nor the positions: con15 comes between con8 and
        // con11, con11 before con9, and con15_2 after Button1. It also passes through GroupBox1
        // and GroupBox2 (con26 to con37) before it returns to the panel for Button1. A radio group
        // counts as one stop under its own name.
        const QStringList expected = {
            "con1", "con2", "con3", "con4", "con5", "con6", "con7", "con8", "con15", "con11",
            "con9", "con12", "con13", "con14", "con16", "con17", "con18", "con19", "con20",
            "con21", "con22", "con23", "con24", "con25", "con26", "con27", "con28", "con29",
            "con30", "con31", "con32", "con33", "con34", "con35", "con36", "con37", "Button1",
            "con15_2", "now", "delete", "settei_name", "hozon", "sleep_time"};
        TForm1 form;
        form.show();
        // Keyboard focus exists only in an active window. Without this wait focusWidget() could
        // still be null when the keys are sent.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(StopName(QApplication::focusWidget()), QString("con1"));

        QStringList forward;
        // The name is noted before Tab is pressed, so the 43 stops give 43 names in the loop and
        // the one appended after it shows where the last Tab led.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            forward.append(StopName(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        forward.append(StopName(QApplication::focusWidget()));
        QCOMPARE(forward, expected + QStringList{"con1"});  // wraps round to the first

        // The walk back starts at con1, where the forward walk ended. The first Shift+Tab wraps to
        // sleep_time, so the result is con1 followed by the expected list reversed, which ends
        // with con1 again.
        QStringList backward;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            backward.append(StopName(QApplication::focusWidget()));
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, and the
            // simulated key does the same.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        }
        backward.append(StopName(QApplication::focusWidget()));
        QStringList reversed(expected.rbegin(), expected.rend());
        QCOMPARE(backward, QStringList{"con1"} + reversed);
    }

    // A radio group stays one stop whichever button is checked, or none.
    void radioGroupIsOneTabStop_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("first") << 0;
        QTest::newRow("second") << 1;
        QTest::newRow("none") << -1;
    }
    void radioGroupIsOneTabStop() {
        QFETCH(int, index);
        TForm1 form;
        ListingValues values;
        // The choice is put in through SetListing before the window shows, because a user has no
        // way to reach -1 by clicking.
        values.SetIndex(ValueIndex("con15"), index);
        form.SetListing(values);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // con8 is the stop just before con15 and con11 the one just after. Two presses of Tab
        // therefore show that the group is entered once and left at once.
        form.findChild<QWidget*>("con8")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(StopName(QApplication::focusWidget()), QString("con15"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(StopName(QApplication::focusWidget()), QString("con11"));
        // Passing through the group must not change the choice. The row with -1 matters most: a
        // radio button that took focus and checked itself would read 0 here.
        QCOMPARE(form.Listing().Index("con15"), index);
    }

    void radioArrowKeysMoveTheChoice() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* group = form.findChild<RadioGroup*>("con15_2");
        // Button 0 is the one checked in a new window, so Down moves the choice from 0 to 1 and Up
        // brings it back.
        group->Button(0)->setFocus();
        QTest::keyClick(group->Button(0), Qt::Key_Down);
        QCOMPARE(form.Listing().Index("con15_2"), 1);
        QCOMPARE(StopName(QApplication::focusWidget()), QString("con15_2"));
        // Sent to the focus widget and not to Button 0, because the arrow key moved the focus
        // along with the choice.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(form.Listing().Index("con15_2"), 0);
    }

    void startingValues() {
        TForm1 form;
        // A default ListingValues holds the starting values of the table, so this one comparison
        // covers the listing as a whole. The lines below pin some of them to fixed numbers and
        // look at the controls directly, so a mistake made in both places would still be noticed.
        QCOMPARE(form.Listing(), ListingValues());
        auto* region = form.findChild<QComboBox*>("con19");
        QCOMPARE(region->currentIndex(), -1);
        QCOMPARE(region->currentText(), QString());
        QCOMPARE(form.findChild<QComboBox*>("con26")->currentIndex(), -1);
        QCOMPARE(form.findChild<QComboBox*>("con25")->currentIndex(), 0);
        QCOMPARE(form.findChild<QComboBox*>("sleep_time")->currentIndex(), 1);
        QVERIFY(form.findChild<RadioGroup*>("con15")->Button(0)->isChecked());
        QVERIFY(form.findChild<RadioGroup*>("con15_2")->Button(0)->isChecked());
        // Empty because the working directory holds no "list" folder.
        QCOMPARE(form.findChild<QComboBox*>("now")->count(), 0);
        QCOMPARE(form.findChild<QComboBox*>("now")->currentIndex(), -1);
        QVERIFY(form.findChild<QLineEdit*>("settei_name")->text().isEmpty());
        QCOMPARE(form.transferring, 0);
        QVERIFY(form.transfer_thread == nullptr);
    }

    // Each drop-down list holds exactly the items of the listing table.
    void listItems_data() {
        QTest::addColumn<int>("value");
        // The test gets the position in the table, not the items themselves. Radio values have
        // items too but are shown by a RadioGroup, so they are left out.
        for (std::size_t i = 0; i < listoria::kValueTable.size(); ++i)
            if (listoria::kValueTable[i].kind == listoria::ValueKind::Choice)
                QTest::newRow(listoria::kValueTable[i].name.data()) << static_cast<int>(i);
    }
    void listItems() {
        QFETCH(int, value);
        const listoria::ValueSpec& spec = listoria::kValueTable[value];
        TForm1 form;
        auto* combo = form.findChild<QComboBox*>(Str(spec.name));
        QVERIFY(combo);
        QStringList expected;
        for (std::string_view item : spec.items) expected.append(Str(item));
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown.append(combo->itemText(i));
        QCOMPARE(shown, expected);
        // The start index comes from the same table entry as the items: -1 for a list that starts
        // with nothing chosen, 1 for sleep_time.
        QCOMPARE(combo->currentIndex(), spec.start);
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->maxVisibleItems(), 8);
    }

    void listShowsAtMostEightRows() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* region = form.findChild<QComboBox*>("con19");
        region->showPopup();
        QAbstractItemView* view = region->view();
        QTRY_VERIFY(view->isVisible());
        // The height is read from a real row because it depends on the font and the style.
        const int row = view->sizeHintForRow(1);
        QVERIFY(row > 0);
        // The two extra pixels leave room for rounding and edges without admitting a ninth row.
        // With rows 16 pixels high the limit would be 8 * 16 + 2 = 130, and nine rows would need
        // 144.
        QVERIFY2(view->viewport()->height() <= 8 * row + 2,
                 qPrintable(QString("%1 rows tall").arg(view->viewport()->height() / double(row))));
        region->hidePopup();
    }

    // However the seller opens a list (by a click, or from the keyboard once
    // Tab has reached it), it scrolls within 8 rows instead of showing every item.
    void listOpenedByTheUserShowsAtMostEightRows_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("how");
        // Two lists and four ways of opening give eight rows, tagged like "con19 F4".
        for (const char* list : {"con19", "con30"})
            for (const char* how : {"click", "F4", "Alt+Down", "Space"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(list, how))) << QString(list) << QString(how);
    }
    void listOpenedByTheUserShowsAtMostEightRows() {
        QFETCH(QString, list);
        QFETCH(QString, how);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* combo = form.findChild<QComboBox*>(list);
        // With eight items or fewer the height limit would hold by itself and the test would prove
        // nothing.
        QVERIFY(combo->count() > 8);
        if (how == "click") {
            QTest::mouseClick(combo, Qt::LeftButton);
        } else {
            // Key events act on the list as they would for a user who reached it with Tab, so the
            // focus has to have arrived before the key is sent.
            combo->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(combo->hasFocus());
            if (how == "F4") QTest::keyClick(combo, Qt::Key_F4);
            else if (how == "Alt+Down") QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
            else QTest::keyClick(combo, Qt::Key_Space);
        }
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        const int row = view->sizeHintForRow(1);
        QVERIFY(row > 0);
        QVERIFY2(view->viewport()->height() <= 8 * row + 2,
                 qPrintable(QString("%1 rows tall").arg(view->viewport()->height() / double(row))));
        combo->hidePopup();
    }

    // con25 has six items, so 0 to 5 are valid and 6 is the first index past the end. An index
    // outside that range comes back as -1, whatever it was: -5 does not survive as -5.
    void choiceOutOfRangeShowsNothing_data() {
        QTest::addColumn<int>("assigned");
        QTest::addColumn<int>("reads");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 5 << 5;
        QTest::newRow("past the end") << 6 << -1;
        QTest::newRow("minus one") << -1 << -1;
        QTest::newRow("negative") << -5 << -1;
    }
    void choiceOutOfRangeShowsNothing() {
        QFETCH(int, assigned);
        QFETCH(int, reads);
        TForm1 form;
        ListingValues values;
        values.SetIndex(ValueIndex("con25"), assigned);
        form.SetListing(values);
        auto* days = form.findChild<QComboBox*>("con25");
        QCOMPARE(days->currentIndex(), reads);
        // Read back through Listing() as well, since that is what a save would write.
        QCOMPARE(form.Listing().Index("con25"), reads);
        if (reads < 0) QCOMPARE(days->currentText(), QString());
    }

    void radioNoneThenUserChoice() {
        TForm1 form;
        ListingValues values;
        values.SetIndex(ValueIndex("con15_2"), -1);
        form.SetListing(values);
        auto* group = form.findChild<RadioGroup*>("con15_2");
        // Qt does not let the checked button of an exclusive group be unchecked in the ordinary
        // way, so the empty state is a case of its own and is checked on both buttons before the
        // clicks.
        QVERIFY(!group->Button(0)->isChecked() && !group->Button(1)->isChecked());
        QCOMPARE(form.Listing().Index("con15_2"), -1);
        // Still exclusive after being emptied.
        QTest::mouseClick(group->Button(1), Qt::LeftButton);
        // The second click is the real check: it has to clear Button 1, which happens only while
        // the two buttons exclude each other.
        QTest::mouseClick(group->Button(0), Qt::LeftButton);
        QVERIFY(group->Button(0)->isChecked());
        QVERIFY(!group->Button(1)->isChecked());
        QCOMPARE(form.Listing().Index("con15_2"), 0);
    }

    // Fills the listing from the table itself, so a value added to kValueTable is covered without
    // a change here.
    void everyValueRoundTrips() {
        TForm1 form;
        ListingValues values;
        for (std::size_t i = 0; i < listoria::kValueTable.size(); ++i) {
            const listoria::ValueSpec& spec = listoria::kValueTable[i];
            switch (spec.kind) {
            case listoria::ValueKind::Text:
            case listoria::ValueKind::MultiLineText:
                // The index makes each text different ("値0", "値1" and so on), so two boxes swapped
                // between writing and reading are noticed. The multi-line text has an empty line
                // in the middle, which must survive as well.
                values.SetText(i, "値" + std::to_string(i) + (spec.kind == listoria::ValueKind::MultiLineText
                                                                    ? "\r\n二行目\r\n\r\n四行目"
                                                                    : ""));
                break;
            case listoria::ValueKind::Flag:
                // Flags alternate by table position, so neither a form that checks everything nor
                // one that checks nothing can pass.
                values.SetFlag(i, i % 2 == 0);
                break;
            case listoria::ValueKind::Choice:
            case listoria::ValueKind::Radio:
                // The last item is the largest valid index and differs from the usual start at the
                // top; a radio group with two texts gets 1.
                values.SetIndex(i, static_cast<int>(spec.items.size()) - 1);
                break;
            }
        }
        form.SetListing(values);
        QCOMPARE(form.Listing(), values);
        // The value keeps CR LF, but the text box works with LF alone. The form converts in both
        // directions, and this looks at the state in between. con2 is entry 1 of the table, hence
        // "値1".
        QCOMPARE(form.findChild<QPlainTextEdit*>("con2")->toPlainText(),
                 QString("値1\n二行目\n\n四行目"));
        // Loading the defaults over a filled window has to clear it again, including the lists
        // that go back to no choice.
        form.SetListing(ListingValues());
        QCOMPARE(form.Listing(), ListingValues());
    }

    // Enter starts a new line (CR LF in the value); Tab moves on to con3.
    void descriptionEnterAndTab() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* memo = form.findChild<QPlainTextEdit*>("con2");
        memo->setFocus();
        QTest::keyClicks(memo, "one");
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, "two");
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, "three");
        QCOMPARE(form.Listing().Text("con2"), std::string("one\r\ntwo\r\nthree"));
        // A plain text box would by default insert a tab character here. The text is compared
        // again after the move to show that nothing was added.
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(StopName(QApplication::focusWidget()), QString("con3"));
        QCOMPARE(form.Listing().Text("con2"), std::string("one\r\ntwo\r\nthree"));
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // A check box changes by a click on its box or Space, never through its label.
    void checkBoxOnlyByItsBox() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* box = form.findChild<QCheckBox*>("con3");
        // Label9 is the caption to the right of con3. It is a separate control, so a click on it
        // must leave the box alone.
        QTest::mouseClick(form.findChild<QLabel*>("Label9"), Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
        // A check box with text of its own would also react to clicks on that text, so it has to
        // stay empty.
        QVERIFY(box->text().isEmpty());
    }

    void linkLabelsOpenTheirAddress_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("yahoo_auction") << "yahoo_auction" << QUrl("https://auctions.yahoo.co.jp/");
        QTest::newRow("myurl") << "myurl" << QUrl(LISTORIA_MAKER_URL);
        // The label shows the bare address, while the opened URL has "mailto:" put in front of it.
        QTest::newRow("mymail") << "mymail" << QUrl(QStringLiteral("mailto:") + LISTORIA_MAKER_MAIL);
    }
    void linkLabelsOpenTheirAddress() {
        QFETCH(QString, label);
        QFETCH(QUrl, url);
        UrlRecorder recorder;
        // All three schemes are redirected for each row, so a label that opened the wrong kind of
        // address would still land in the recorder and not start a browser or mail program.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.findChild<QLabel*>(label), Qt::LeftButton);
        // The handlers belong to the whole process and point at a local object. They are removed
        // before the comparison because a failing QCOMPARE returns from the function at once.
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(recorder.opened, QList<QUrl>{url});
    }

    // The rows spell out the rule: drop the directory, cut at the first full stop, keep the first
    // character as it is and put the rest in lower case. "LISTING.EXE" becomes "LISTING" and then
    // "Listing"; "Listoria.v2.bin" loses everything from ".v2" on. A name that starts with a full
    // stop is cut to nothing, so its title is empty.
    void applicationTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "listoria" << "listoria";
        QTest::newRow("directory") << "/usr/local/bin/listoria" << "listoria";
        QTest::newRow("capitals") << "LISTING.EXE" << "Listing";
        QTest::newRow("first kept") << "/opt/x/lISTORIA" << "listoria";
        QTest::newRow("first full stop") << "Listoria.v2.bin" << "Listoria";
        QTest::newRow("non-ASCII") << "ÄBC.exe" << "Äbc";
        QTest::newRow("starts with a full stop") << "/tmp/.LISTORIA" << "";
    }
    void applicationTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }

    void runningProgramsTitle() {
        // Without an argument the title comes from the running program, here the test's own
        // executable, so renaming that executable changes the expected text.
        QCOMPARE(ApplicationTitle(), QString("main_window_test"));
    }
};

// Creates the QApplication that the widgets need and runs the slots above. The moc output is
// included after it because classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
