#include "qt/main_window.h"

#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "qt/controls.h"
#include "ui/form_table.h"

TForm1* Form1 = nullptr;

namespace {

using listoria::ui::ControlKind;
using listoria::ui::ControlSpec;
using listoria::ui::kWindow;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QComboBox* MakeComboBox(QWidget* parent, std::span<const std::string_view> items) {
    auto* combo = new DropDownList(parent);
    for (std::string_view item : items) combo->addItem(FromUtf8(item));
    return combo;
}

}  // namespace

QString ChooseFontFamily(const QString& designed, const QString& stand_in) {
    // Looked up as Qt's own matching does, by name or localized name:
    // isSmoothlyScalable finds a family that way and never asks fontconfig.
    if (QFontDatabase::isSmoothlyScalable(designed)) return designed;
    return QFontDatabase::isSmoothlyScalable(stand_in) ? stand_in : designed;
}

QFont ListoriaFont() {
    // The stand-in is asked for by its own name, not as a substitute: a family
    // missing from the font database, or one with substitutes, has Qt ask
    // fontconfig for the fallbacks of every script at the first text laid
    // out, most of the time the program took to show its window.
    static const QString family = ChooseFontFamily(FromUtf8(kWindow.font_family), QStringLiteral("IPAPGothic"));
    QFont font(family);
    font.setPixelSize(kWindow.font_pixels);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),
      prompter_(std::make_unique<MessageBoxPrompter>()) {
    Q_INIT_RESOURCE(listoria);
    setObjectName(FromUtf8(kWindow.name));
    setWindowTitle(FromUtf8(kWindow.caption));
    setWindowIcon(QIcon(QStringLiteral(":/icons/listoria-19.png")));
    setFont(ListoriaFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setFixedSize(kWindow.width, kWindow.height);
    move(kWindow.left, kWindow.top);

    BuildControls();
    Form1 = this;
    // The preset list is filled after the window's first paint (see event()),
    // or at the first use of it if that comes sooner: reading a thousand
    // presets need not keep the window from showing.
}

void TForm1::EnsurePresetsListed() {
    if (presetsListed_) return;
    presetsListed_ = true;  // once, as at creation, even when listing fails
    FormCreate();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

QWidget* TForm1::Control(std::string_view name) const {
    return findChild<QWidget*>(FromUtf8(name));
}

void TForm1::BuildControls() {
    std::map<std::string_view, QWidget*> containers{{"", this}};
    QWidget* previous_stop = nullptr;
    auto chain = [&previous_stop](QWidget* stop) {
        if (previous_stop) QWidget::setTabOrder(previous_stop, stop);
        previous_stop = stop;
    };

    for (const ControlSpec& spec : listoria::ui::FormTable()) {
        QWidget* parent = containers.at(spec.parent);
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
        widget->setObjectName(FromUtf8(spec.name));
        widget->setGeometry(spec.left, spec.top, spec.width, spec.height);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Labels size themselves to their one line of text. The designed
            // sizes are those of ＭＳ Ｐゴシック; its stand-in may need a pixel
            // or two more, and a label must never cut its text.
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->resize(label->size().expandedTo(label->sizeHint()));
        }
        if (listoria::ui::IsContainer(spec.kind)) containers[spec.name] = widget;
        if (auto* radio = qobject_cast<RadioGroup*>(widget)) {
            chain(radio->Button(0));  // one stop: only one of the two takes Tab focus
            chain(radio->Button(1));
        } else if (listoria::ui::IsTabStop(spec.kind)) {
            chain(widget);
        }
    }

    // Every value at its starting value.
    SetListing(listoria::ListingValues{});

    now = findChild<QComboBox*>(QStringLiteral("now"));
    settei_name = findChild<QLineEdit*>(QStringLiteral("settei_name"));
    now->setCurrentIndex(-1);

    // Only the user's choice in `now` loads a preset, never a change made by code.
    connect(now, &QComboBox::activated, this, &TForm1::nowChange);
    static_cast<DropDownList*>(now)->SetBeforeUse([this] { EnsurePresetsListed(); });
    connect(findChild<QPushButton*>(QStringLiteral("delete")), &QPushButton::clicked, this,
            &TForm1::deleteClick);
    connect(findChild<QPushButton*>(QStringLiteral("hozon")), &QPushButton::clicked, this,
            &TForm1::hozonClick);
    connect(findChild<QPushButton*>(QStringLiteral("Button1")), &QPushButton::clicked, this,
            &TForm1::Button1Click);
    connect(findChild<LinkLabel*>(QStringLiteral("yahoo_auction")), &LinkLabel::clicked, this,
            &TForm1::yahoo_auctionClick);
    connect(findChild<LinkLabel*>(QStringLiteral("mymail")), &LinkLabel::clicked, this,
            &TForm1::mymailClick);
    connect(findChild<LinkLabel*>(QStringLiteral("myurl")), &LinkLabel::clicked, this,
            &TForm1::myurlClick);

    Control("con1")->setFocus();
}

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
            values.SetText(i, text.replace(u'\n', QStringLiteral("\r\n")).toStdString());
            break;
        }
        case listoria::ValueKind::Flag:
            values.SetFlag(i, static_cast<QCheckBox*>(control)->isChecked());
            break;
        case listoria::ValueKind::Choice:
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
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
            break;
        }
        case listoria::ValueKind::Radio:
            static_cast<RadioGroup*>(control)->SetItemIndex(values.Index(i));
            break;
        }
    }
}

listoria::ui::PresetList TForm1::Presets() const {
    listoria::ui::PresetList presets;
    for (int i = 0; i < now->count(); ++i) presets.names.push_back(now->itemText(i).toStdString());
    presets.selected = now->currentIndex();
    return presets;
}

void TForm1::SetPresets(const listoria::ui::PresetList& presets) {
    presetsListed_ = true;  // a list set here is not to be replaced by the one on disk
    now->clear();
    // One insertion for the whole list: a seller may keep a thousand presets.
    QStringList names;
    names.reserve(static_cast<qsizetype>(presets.names.size()));
    for (const std::string& name : presets.names) names.append(QString::fromStdString(name));
    now->addItems(names);
    // Adding to an empty list selects its first item; the list's own selection counts.
    now->setCurrentIndex(presets.selected);
}

std::string TForm1::PresetName() const { return settei_name->text().toStdString(); }

void TForm1::SetPresetName(const std::string& name) { settei_name->setText(QString::fromStdString(name)); }

void TForm1::SetPrompter(std::unique_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

void TForm1::Inform(std::string_view text) { prompter_->Inform(FromUtf8(text)); }

bool TForm1::Confirm(std::string_view text) { return prompter_->Confirm(FromUtf8(text)); }

void TForm1::ShowError(std::string_view text) { prompter_->ShowError(FromUtf8(text)); }

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !presetsListed_ && !listingQueued_) {
        // Queued: the rest of the window is painted and shown first.
        listingQueued_ = true;
        QMetaObject::invokeMethod(this, &TForm1::EnsurePresetsListed, Qt::QueuedConnection);
    }
    return handled;
}

void TForm1::OpenLink(std::string_view name) {
    const std::string target = listoria::ui::LinkTarget(*listoria::ui::FindControl(name));
    QDesktopServices::openUrl(QUrl(QString::fromStdString(target)));
}
