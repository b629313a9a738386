/*
 * Adapts three Qt controls to the window. The radio group maps button ids to item indexes, and
 * whatever changes the checked button also moves the group's single Tab stop. The drop-down list
 * funnels events and pop-up opening through one preparation step before Qt handles them, so late
 * filling is finished before a choice can be made. The link label turns a left-button release
 * inside it into a signal.
 */
#include "qt/controls.h"

#include <algorithm>
#include <utility>

#include <QButtonGroup>
#include <QMouseEvent>
#include <QRadioButton>

RadioGroup::RadioGroup(std::span<const std::string_view> items, QWidget* parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)) {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(items[i].data(), items[i].size()), this);
        // The id is the item's position, so checkedId() serves directly as the index and gives -1
        // while nothing is checked.
        group_->addButton(button, i);
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idToggled, this, [this] { UpdateTabStop(); });
    UpdateTabStop();
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

// Null when no button has this id; the cast holds because the constructor adds only radio buttons.
QRadioButton* RadioGroup::Button(int index) const {
    return static_cast<QRadioButton*>(group_->button(index));
}

void RadioGroup::SetItemIndex(int index) {
    const int last = static_cast<int>(group_->buttons().size()) - 1;
    // With two buttons, 5 becomes 1 and -7 becomes -1.
    index = std::clamp(index, -1, last);
    if (index >= 0) {
        group_->button(index)->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last checked button.
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
    group_->setExclusive(true);
    UpdateTabStop();
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    // Rows share the frame's height below a caption line that stays empty, the
    // way the classic radio group arranges them: 169 x 49 puts them at 13 and 29.
    const int text_height = 12;
    const auto buttons = group_->buttons();
    const int rows = static_cast<int>(buttons.size());
    const int area = height() - text_height - 5;
    // Needs at least one button, or this divides by zero. At height 49 the area is 49 - 12 - 5 =
    // 32, so each of two rows gets 16.
    const int row_height = area / rows;
    const int top = text_height + 1 + (area % rows) / 2;
    for (int i = 0; i < rows; ++i)
        group_->button(i)->setGeometry(8, top + i * row_height, width() - 10, row_height);
    QGroupBox::resizeEvent(event);
}

void RadioGroup::UpdateTabStop() {
    // With nothing checked, -1 becomes 0, which keeps the first button reachable by Tab.
    const int checked = std::max(group_->checkedId(), 0);
    for (QAbstractButton* button : group_->buttons())
        button->setFocusPolicy(group_->id(button) == checked ? Qt::StrongFocus : Qt::ClickFocus);
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMaxVisibleItems(8);
}

void DropDownList::SetBeforeUse(std::function<void()> hook) { before_use_ = std::move(hook); }

void DropDownList::showPopup() {
    // Code can open the list without any of the events handled below, so the preparation is
    // repeated here.
    BeforeUse();
    QComboBox::showPopup();
}

bool DropDownList::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:  // before the mouse press or key that may open the list
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        BeforeUse();
        break;
    default:
        break;
    }
    return QComboBox::event(event);
}

void DropDownList::BeforeUse() {
    if (styleSheet().isEmpty()) setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // The hook is taken out before it runs, so a use of the list from inside it cannot start it
    // again.
    if (auto hook = std::exchange(before_use_, nullptr)) hook();
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(palette);
    QFont font;  // only the underline: family and size still come from the parent
    font.setUnderline(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
