// Starts the program, shows the one window and dispatches its events until
// it is closed. Tab and Shift+Tab move between the controls as in a dialog.
#include <windows.h>

#include "win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    TForm1 form;
    form.Show(showCommand);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (form.window() && IsDialogMessageW(form.window(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
