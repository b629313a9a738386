// The main window in Qt: controls built from the form table, events forwarded
// to the toolkit-neutral handlers (src/ui), each through the one catch. The
// listing values live only in the controls; Listing() and SetListing() read
// and assign all 38 of them.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "desktop/desktop.h"
#include "desktop/open_desktop.h"
#include "listing/listing_values.h"
#include "qt/message_boxes.h"
#include "qt/transfer_worker.h"
#include "ui/page_checks.h"
#include "ui/form.h"

class QComboBox;
class QLineEdit;

class TForm1 : public QWidget, public listoria::ui::Form {
    Q_OBJECT
public:
    // Builds every control with its starting value. FormCreate runs after the
    // first paint, or before the first use of the preset list if sooner.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // listoria::ui::Form on the window's controls and message boxes.
    listoria::ListingValues Listing() const override;
    void SetListing(const listoria::ListingValues& values) override;
    listoria::ui::PresetList Presets() const override;
    void SetPresets(const listoria::ui::PresetList& presets) override;
    std::string PresetName() const override;
    void SetPresetName(const std::string& name) override;
    void Inform(std::string_view text) override;
    bool Confirm(std::string_view text) override;
    void ShowError(std::string_view text) override;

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
    // What opening it left to tell the seller; None once taken.
    listoria::DesktopNotice TakeDesktopNotice() { return std::exchange(desktopNotice_, listoria::DesktopNotice::Nothing); }
    listoria::ui::PageChecks& pageChecks() { return pageChecks_; }

    // Runs one event handler inside the one catch: an error escaping it is
    // shown in the error box and the window goes on.
    void Handle(const std::function<void()>& handler);

    // Runs FormCreate unless it has run: every use of the preset list (the
    // drop-down list itself, the save, delete and load handlers) comes after it.
    void EnsurePresetsListed();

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
    void OpenLink(std::string_view name);

    std::unique_ptr<Prompter> prompter_;
    std::unique_ptr<listoria::Desktop> desktop_;
    listoria::DesktopNotice desktopNotice_ = listoria::DesktopNotice::Nothing;
    listoria::ui::PageChecks pageChecks_;
    QComboBox* now = nullptr;
    QLineEdit* settei_name = nullptr;
    bool presetsListed_ = false;
    bool listingQueued_ = false;
};

// The program's one window, set while it exists.
extern TForm1* Form1;

// The window's font: "ＭＳ Ｐゴシック" at 12 pixels, or IPA P Gothic standing
// in for it where it is not installed.
QFont ListoriaFont();

// The designed family where the font database holds it (by any of its names),
// else the stand-in where that is installed, else the designed family for
// fontconfig to match.
QString ChooseFontFamily(const QString& designed, const QString& stand_in);
