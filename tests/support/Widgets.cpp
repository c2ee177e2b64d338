/*
 * Drives Qt widgets in tests as a user would: clicks through QTest, a close event sent to the
 * native window, and a timer polling every 5 ms until a modal dialog accepts the action.
 */
#include "Widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace widgets {

void Click(QWidget* window, const char* button)
{
    QTest::mouseClick(Find<QPushButton>(window, button), Qt::LeftButton);
}

void CloseBox(QWidget* window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

void OnNextModal(QObject* context, std::function<bool(QWidget*)> act)
{
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        // No modal yet, or act turned it down: keep polling on the next tick.
        if (modal == nullptr || !act(modal))
            return;
        // Done once: the timer stops and deletes itself, and otherwise dies with context.
        poll->stop();
        poll->deleteLater();
    });
    poll->start();
}

void Answer(QObject* context, QMessageBox::StandardButton button, QString* text)
{
    OnNextModal<QMessageBox>(context, [button, text](QMessageBox* box) {
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

QString RectText(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace widgets
