// Answering a modal message box from the test while exec() waits for it.
#pragma once

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

// Runs `answer` on the modal box as soon as it is open and active: its
// mnemonics (Alt+N) work only in the active window, which on a busy machine
// may come a moment after the box is shown.
inline void WhenBoxOpens(std::function<void(QMessageBox*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->isActiveWindow()) return;
        timer->stop();
        timer->deleteLater();
        answer(box);
    });
    timer->start();
}
