// The window's own kinds of control that Qt does not offer as they are.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

class QButtonGroup;
class QRadioButton;

// A frame without caption holding two radio buttons one above the other. It
// reads -1 while neither is checked, and is a single stop in the tab order:
// only the checked button (or the first while none is) takes Tab focus, the
// arrow keys move between the two.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(std::span<const std::string_view> items, QWidget* parent);

    int ItemIndex() const;
    // Below -1 counts as -1, above the last button as the last button.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateTabStop();

    QButtonGroup* group_;
};

// A drop-down list that opens as a scrolling list of at most 8 rows, in every
// style: the style sheet that keeps styles from opening a full-height menu
// instead is set at the list's first use (focus, press, key, wheel or
// opening), not at its creation, since a style change builds the list's pop-up
// at once and the window's eight lists would build theirs before the window
// first shows. Without Q_OBJECT: it adds no signal or slot, and reads as the
// QComboBox it is.
class DropDownList : public QComboBox {
public:
    explicit DropDownList(QWidget* parent);

    // Runs once, before the first use of the list is handled: a list filled
    // late is whole before a key, the wheel or its pop-up can choose an item.
    void SetBeforeUse(std::function<void()> hook);

    void showPopup() override;

protected:
    bool event(QEvent* event) override;

private:
    void BeforeUse();

    std::function<void()> before_use_;
};

// A label in navy, underlined, with a hand pointer, that reports a click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
