// Answering a modal message box from the test while exec() waits for it.
#pragma once

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

// Runs `answer` on the modal box as soon as it is open.
inline void WhenBoxOpens(std::function<void(QMessageBox*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(box);
    });
    timer->start();
}
