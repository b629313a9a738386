// Starts the application, shows the one window and runs until it is closed.
//
// Presets are kept in list/ under the current directory. Started from a
// terminal the program stays where it was started. The desktop entry starts it
// with --data-dir: the menu's current directory is the home folder, so the
// program first moves into a folder of its own in the user's data folder,
// $XDG_DATA_HOME/listoria (~/.local/share/listoria), made when missing.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <string_view>

#include "desktop/open_desktop.h"
#include "qt/main_window.h"
#include "qt/message_boxes.h"
#include "ui/page_checks.h"

namespace {

constexpr char kUsage[] =
    "usage: listoria [--data-dir]\n"
    "       listoria --page-checks on|off\n"
    "  --data-dir     keep the presets in $XDG_DATA_HOME/listoria/list instead of ./list\n"
    "  --page-checks  check the page's fields after each transfer, or not: switches the\n"
    "                 desktop's accessibility on or off (for every program, across logins)\n"
    "                 and keeps the answer, so that the window does not ask\n";

// --page-checks: the seller's answer kept and the desktop's switch set,
// without a window.
int SetPageChecks(bool on) {
    const bool kept = listoria::ui::StorePageChecksAnswer(listoria::ui::PageChecksAnswerFile(), on);
    const bool switched = listoria::SetPageReadingSwitch(on);
    if (!kept) std::fputs("listoria: the answer could not be kept in the settings folder\n", stderr);
    if (!switched) std::fputs("listoria: this session has no accessibility switch (at-spi-bus-launcher)\n", stderr);
    if (kept && switched)
        std::fputs(on ? "page checks on: Firefox at once, Chromium and Chrome from their next start\n"
                      : "page checks off\n",
                   stdout);
    return kept && switched ? 0 : 1;
}

// Moves into $XDG_DATA_HOME/listoria, making it first when missing.
bool EnterDataFolder() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/listoria");
    if (QDir().mkpath(folder) && QDir::setCurrent(folder)) return true;
    MessageBoxPrompter().ShowError(QStringLiteral("フォルダ %1 を作成できません").arg(QDir::toNativeSeparators(folder)));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {  // answered without a display
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--page-checks") {  // also without a display
        const std::string_view answer = argv[2];
        if (answer == "on" || answer == "off") return SetPageChecks(answer == "on");
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication app(argc, argv);  // takes Qt's own options (-platform, ...) out of argv
    QApplication::setFont(ListoriaFont());  // message boxes too
    const QStringList args = QApplication::arguments().mid(1);
    if (!args.isEmpty() && args != QStringList{QStringLiteral("--data-dir")}) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!args.isEmpty() && !EnterDataFolder()) return 1;
    TForm1 form;
    form.show();
    return QApplication::exec();
}
