// The yardstick of the start-up benchmark: the least a Qt window can do that
// shows Japanese text in the window's font. One label, IPA P Gothic at 12
// pixels, in a window of the main window's size at its place, so that the
// two differ only in what the main window does beyond showing itself.
#include <QApplication>
#include <QFont>
#include <QLabel>

#include "ui/form_table.h"

int main(int argc, char* argv[]) {
    using listoria::ui::kWindow;
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("ヤフオク出品ページへ転送"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(kWindow.font_pixels);
    label.setFont(font);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setFixedSize(kWindow.width, kWindow.height);
    label.move(kWindow.left, kWindow.top);
    label.show();
    return QApplication::exec();
}
