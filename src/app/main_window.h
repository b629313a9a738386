// The main window: the listing controls, the preset and speed controls, the
// transfer button and the link labels. The listing values live only in the
// controls; Listing() and SetListing() read and assign all 38 of them.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/transfer_worker.h"
#include "desktop/desktop.h"

#include "app/message_boxes.h"
#include "listing/listing_values.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds every control with its starting value, then runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    listoria::ListingValues Listing() const;
    void SetListing(const listoria::ListingValues& values);

    // The message boxes every handler shows; real boxes unless replaced.
    Prompter& prompter() const { return *prompter_; }
    void SetPrompter(std::unique_ptr<Prompter> prompter);

    // The worker of the most recent transfer press (null once it is released),
    // and 1 while a run executes.
    QPointer<TMyThread> transfer_thread;
    int transferring = 0;

    // The desktop that transfers type into (Wayland or X11), opened at the first
    // press and kept, since it serves the last pasted text. Null when there is
    // no display.
    listoria::Desktop* desktop();
    void SetDesktop(std::unique_ptr<listoria::Desktop> desktop);

public slots:
    void FormCreate();
    void FormActivate();
    void Button1Click();
    void hozonClick();
    void nowChange(int index);
    void deleteClick();
    void yahoo_auctionClick();
    void mymailClick();
    void myurlClick();

protected:
    bool event(QEvent* event) override;

private:
    void BuildControls();
    QWidget* Control(std::string_view name) const;

    std::unique_ptr<Prompter> prompter_;
    std::unique_ptr<listoria::Desktop> desktop_;
    QComboBox* now = nullptr;
    QPushButton* delete_ = nullptr;  // the control named "delete"
    QLineEdit* settei_name = nullptr;
    QPushButton* hozon = nullptr;
    QComboBox* sleep_time = nullptr;
    QPushButton* Button1 = nullptr;
};

// The program's one window, set while it exists.
extern TForm1* Form1;

// The window's font: "ＭＳ Ｐゴシック" at 12 pixels, with IPA P Gothic standing
// in for it where it is not installed.
QFont ListoriaFont();
