/*
 * Builds the window's widgets from the layout table and carries listing values between those
 * widgets and a ListingValues object. The constructor sets font and palette, lets BuildControls
 * create and wire the widgets, and runs FormCreate last. Listing and SetListing walk the value
 * table in the same way, one reading and one assigning, and find each widget by its object name.
 * The names in the layout table and in the value table therefore have to agree, and so do the
 * kinds, because the casts are unchecked.
 */
#include "app/main_window.h"

#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "app/controls.h"
#include "app/form_layout.h"

TForm1* Form1 = nullptr;

namespace {

const QString kFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// The length is passed explicitly because a string_view need not end in a NUL.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Drop-down lists show at most 8 rows; the style sheet keeps styles that would
// open a full-height menu instead to a scrolling list of that size.
QComboBox* MakeComboBox(QWidget* parent, std::span<const std::string_view> items) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setMaxVisibleItems(8);
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // Adding to an empty combo box selects its first item, so a caller that wants no selection
    // must set index -1 afterwards.
    for (std::string_view item : items) combo->addItem(FromUtf8(item));
    return combo;
}

}  // namespace

QFont ListoriaFont() {
    QFont::insertSubstitution(kFontFamily, QStringLiteral("IPAPGothic"));  // added once only
    QFont font(kFontFamily);
    // A size in pixels does not follow the screen's DPI, which keeps the text in step with the
    // pixel geometry of the layout table.
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// CustomizeWindowHint turns off the default title bar buttons, and the hints after it name the
// ones wanted. Maximize is not among them, in keeping with the fixed size set below.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),
      prompter_(std::make_unique<MessageBoxPrompter>()) {
    // Registers the compiled-in resources. It has to come before the icon is loaded from the ":/"
    // path, since a resource linked from a static library is not registered by itself.
    Q_INIT_RESOURCE(listoria);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Listoria for Yahoo! Auction ver1.4 ( InternetExplorer専用 )"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/listoria-19.png")));
    // Set before BuildControls, because the children inherit this font and the labels are measured
    // with it.
    setFont(ListoriaFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    // The controls have absolute positions and no layout manager, so nothing would move or stretch
    // if the window could be resized.
    setFixedSize(792, 538);
    move(113, 91);

    BuildControls();
    // Set once the controls exist and before FormCreate, which fills the preset list through the
    // pointer that BuildControls looked up.
    Form1 = this;
    FormCreate();
}

TForm1::~TForm1() {
    // The test keeps a window that is no longer the current one from clearing the pointer to its
    // successor.
    if (Form1 == this) Form1 = nullptr;
}

// The previous prompter is destroyed here, so a reference obtained earlier from prompter() must
// not be used afterwards. The new one must not be null, as prompter() dereferences it unchecked.
void TForm1::SetPrompter(std::unique_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

// Searches all levels of children and gives null for an unknown name. Callers here use the result
// without a test, so a control renamed in the layout table must be renamed in each lookup too.
QWidget* TForm1::Control(std::string_view name) const {
    return findChild<QWidget*>(FromUtf8(name));
}

void TForm1::BuildControls() {
    // Maps a container's name to its widget, with the empty name standing for the window. A
    // container's row must come before its children's rows, otherwise at() throws
    // std::out_of_range.
    std::map<std::string_view, QWidget*> containers{{"", this}};
    QWidget* previous_stop = nullptr;
    // Links each focus stop to the one before it, across container borders, so row order becomes
    // tab order.
    auto chain = [&previous_stop](QWidget* stop) {
        if (previous_stop) QWidget::setTabOrder(previous_stop, stop);
        previous_stop = stop;
    };

    for (const ControlSpec& spec : FormLayout()) {
        QWidget* parent = containers.at(spec.parent);
        // A control without a row in the value table gets an empty item list.
        const listoria::ValueSpec* value = listoria::FindValue(spec.name);
        const std::span<const std::string_view> items =
            value ? value->items : std::span<const std::string_view>{};
        QWidget* widget = nullptr;
        switch (spec.kind) {
        case ControlKind::Panel: {
            auto* panel = new QFrame(parent);
            panel->setFrameShape(QFrame::NoFrame);
            widget = panel;
            break;
        }
        case ControlKind::Edit:
            widget = new QLineEdit(parent);
            break;
        case ControlKind::Memo: {
            auto* memo = new QPlainTextEdit(parent);
            memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Tab moves on to the next control instead of inserting a tab character into the text.
            memo->setTabChangesFocus(true);
            widget = memo;
            break;
        }
        case ControlKind::Check:
            widget = new QCheckBox(parent);
            break;
        case ControlKind::Combo:
            widget = MakeComboBox(parent, items);
            break;
        case ControlKind::Radio:
            widget = new RadioGroup(items, parent);
            break;
        case ControlKind::Group:
            widget = new QGroupBox(FromUtf8(spec.text), parent);
            break;
        case ControlKind::Button:
            widget = new QPushButton(FromUtf8(spec.text), parent);
            break;
        case ControlKind::Label:
        case ControlKind::Note: {
            auto* label = new QLabel(FromUtf8(spec.text), parent);
            if (spec.kind == ControlKind::Note) {
                QPalette note = label->palette();
                note.setColor(QPalette::WindowText, note.color(QPalette::Shadow));
                label->setPalette(note);
            }
            widget = label;
            break;
        }
        case ControlKind::Link:
            widget = new LinkLabel(FromUtf8(spec.text), parent);
            break;
        }
        // Control() and the findChild calls below depend on this name, so it must be set before
        // SetListing runs.
        widget->setObjectName(FromUtf8(spec.name));
        widget->setGeometry(spec.left, spec.top, spec.width, spec.height);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Labels size themselves to their one line of text. The designed
            // sizes are those of ＭＳ Ｐゴシック; its stand-in may need a pixel
            // or two more, and a label must never cut its text.
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Takes the larger value for width and height separately: a designed 60 x 12 with a
            // size hint of 58 x 14 becomes 60 x 14.
            label->resize(label->size().expandedTo(label->sizeHint()));
        }
        if (spec.kind == ControlKind::Panel || spec.kind == ControlKind::Group)
            containers[spec.name] = widget;
        // A radio frame is not chained itself. Its two buttons take its place in the tab order.
        if (auto* radio = qobject_cast<RadioGroup*>(widget)) {
            chain(radio->Button(0));
            chain(radio->Button(1));
        } else if (widget->focusPolicy() & Qt::TabFocus) {
            chain(widget);
        }
    }

    // Every value at its starting value.
    SetListing(listoria::ListingValues{});

    // These members are null until now, so this must precede FormCreate and the slots that use
    // them.
    now = findChild<QComboBox*>(QStringLiteral("now"));
    delete_ = findChild<QPushButton*>(QStringLiteral("delete"));
    settei_name = findChild<QLineEdit*>(QStringLiteral("settei_name"));
    hozon = findChild<QPushButton*>(QStringLiteral("hozon"));
    sleep_time = findChild<QComboBox*>(QStringLiteral("sleep_time"));
    Button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
    now->setCurrentIndex(-1);

    // activated is emitted for the user's picks only, not for setCurrentIndex. The preset handlers
    // can therefore change the selection without loading a preset.
    connect(now, &QComboBox::activated, this, &TForm1::nowChange);
    connect(delete_, &QPushButton::clicked, this, &TForm1::deleteClick);
    connect(hozon, &QPushButton::clicked, this, &TForm1::hozonClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(findChild<LinkLabel*>(QStringLiteral("yahoo_auction")), &LinkLabel::clicked, this,
            &TForm1::yahoo_auctionClick);
    connect(findChild<LinkLabel*>(QStringLiteral("mymail")), &LinkLabel::clicked, this,
            &TForm1::mymailClick);
    connect(findChild<LinkLabel*>(QStringLiteral("myurl")), &LinkLabel::clicked, this,
            &TForm1::myurlClick);

    Control("con1")->setFocus();
}

// The index i selects both the table row and the slot in the result, so the two cannot drift
// apart. The row's kind decides the cast.
listoria::ListingValues TForm1::Listing() const {
    listoria::ListingValues values;
    for (std::size_t i = 0; i < listoria::kValueTable.size(); ++i) {
        const listoria::ValueSpec& spec = listoria::kValueTable[i];
        QWidget* control = Control(spec.name);
        switch (spec.kind) {
        case listoria::ValueKind::Text:
            values.SetText(i, static_cast<QLineEdit*>(control)->text().toStdString());
            break;
        case listoria::ValueKind::MultiLineText: {
            QString text = static_cast<QPlainTextEdit*>(control)->toPlainText();
            // The editor returns '\n' between lines, so "a\nb" is stored as "a\r\nb". SetListing
            // does the reverse.
            values.SetText(i, text.replace(u'\n', QStringLiteral("\r\n")).toStdString());
            break;
        }
        case listoria::ValueKind::Flag:
            values.SetFlag(i, static_cast<QCheckBox*>(control)->isChecked());
            break;
        case listoria::ValueKind::Choice:
            // With nothing selected the stored index is -1, which SetListing turns back into no
            // selection.
            values.SetIndex(i, static_cast<QComboBox*>(control)->currentIndex());
            break;
        case listoria::ValueKind::Radio:
            values.SetIndex(i, static_cast<RadioGroup*>(control)->ItemIndex());
            break;
        }
    }
    return values;
}

void TForm1::SetListing(const listoria::ListingValues& values) {
    for (std::size_t i = 0; i < listoria::kValueTable.size(); ++i) {
        const listoria::ValueSpec& spec = listoria::kValueTable[i];
        QWidget* control = Control(spec.name);
        switch (spec.kind) {
        case listoria::ValueKind::Text:
            static_cast<QLineEdit*>(control)->setText(QString::fromStdString(values.Text(i)));
            break;
        case listoria::ValueKind::MultiLineText: {
            // The editor keeps one '\n' per line break; the value keeps CR LF.
            QString text = QString::fromStdString(values.Text(i));
            static_cast<QPlainTextEdit*>(control)->setPlainText(
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            break;
        }
        case listoria::ValueKind::Flag:
            static_cast<QCheckBox*>(control)->setChecked(values.Flag(i));
            break;
        case listoria::ValueKind::Choice: {
            auto* combo = static_cast<QComboBox*>(control);
            const int index = values.Index(i);
            // An index outside the list clears the selection: with 5 items, 4 selects the last
            // one, while 5 or -7 gives -1.
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
            break;
        }
        case listoria::ValueKind::Radio:
            static_cast<RadioGroup*>(control)->SetItemIndex(values.Index(i));
            break;
        }
    }
}

bool TForm1::event(QEvent* event) {
    // The event still goes on to QWidget, which does its own work on activation.
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QWidget::event(event);
}

void TForm1::yahoo_auctionClick() {
    // The label's text is itself the address, so changing the text in the layout table also
    // changes what is opened.
    QDesktopServices::openUrl(QUrl(findChild<QLabel*>(QStringLiteral("yahoo_auction"))->text()));
}

void TForm1::mymailClick() {
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("mailto:") + findChild<QLabel*>(QStringLiteral("mymail"))->text()));
}

void TForm1::myurlClick() {
    QDesktopServices::openUrl(QUrl(findChild<QLabel*>(QStringLiteral("myurl"))->text()));
}
