// Starts the application, shows the one window and runs until it is closed.
#include <QApplication>

#include "qt/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setFont(ListoriaFont());  // message boxes too
    TForm1 form;
    form.show();
    return QApplication::exec();
}
