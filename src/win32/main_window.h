// The main window in Win32: native controls built from the form table,
// events forwarded to the toolkit-neutral handlers (src/ui), each through the
// one catch. The listing values live only in the controls.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "ui/form.h"
#include "ui/form_table.h"
#include "win32/transfer_worker.h"

class TForm1 : public listoria::ui::Form {
public:
    // Messages of the window's own. kRunTransfer is sent by a worker with
    // itself as lParam; kWorkerFinished is posted when its thread is done.
    static constexpr UINT kRunTransfer = WM_APP + 1;
    static constexpr UINT kWorkerFinished = WM_APP + 2;
    // Control identifiers: the form table's row number plus this.
    static constexpr int kFirstControlId = 1000;

    // Creates the window and every control with its starting value, then
    // runs FormCreate. The window is not shown yet.
    TForm1();
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND window() const { return window_; }
    // Shows the window at its designed place with the focus in con1.
    void Show(int showCommand);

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

    // The worker of the most recent press (null once it is released), and 1
    // while a run executes.
    TMyThread* transfer_thread = nullptr;
    int transferring = 0;

    // Opened at the first press and kept: it owns the last pasted text.
    listoria::Desktop* desktop();

    // The event handlers.
    void FormCreate();
    void FormActivate();
    void Button1Click();
    void hozonClick();
    void nowChange();
    void deleteClick();
    void yahoo_auctionClick();
    void mymailClick();
    void myurlClick();

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs one handler inside the one catch.
    void Run(const std::function<void()>& handler);
    void BuildControls();
    void OnCommand(int id, int code);
    LRESULT OnControlColour(HDC dc, HWND control, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Control(std::string_view name) const;
    const listoria::ui::ControlSpec* SpecOf(HWND control) const;
    void OpenLink(std::string_view name);
    void ReleaseWorker(TMyThread* worker);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT linkFont_ = nullptr;
    std::map<std::string, HWND, std::less<>> controls_;
    std::vector<std::unique_ptr<TMyThread>> workers_;
    std::unique_ptr<listoria::Desktop> desktop_;
};

// The program's one window, set while it exists.
extern TForm1* Form1;
