#pragma once
// Widget tests find controls as the form names them and work them as a user would: a click,
// the close box, an answer to the next modal dialog.

#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

namespace widgets {

// The control (or any object) of that object name inside `window`; a missing one ends the
// test run.
template <class T>
T* Find(const QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// A left click on the push button of that name.
void Click(QWidget* window, const char* button);

// What the window manager does for the close box.
void CloseBox(QWidget* window);

// Runs `act` on the next modal dialog once it is open and is a `Dialog`; `context` owns the
// wait for it.
void OnNextModal(QObject* context, std::function<bool(QWidget*)> act);
template <class Dialog>
void OnNextModal(QObject* context, std::function<void(Dialog*)> act)
{
    OnNextModal(context, [act = std::move(act)](QWidget* modal) {
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (dialog)
            act(dialog);
        return dialog != nullptr;
    });
}

// Answers the next message box with `button`, keeping its text in `text` where given.
void Answer(QObject* context, QMessageBox::StandardButton button, QString* text = nullptr);

// "x,y wxh", for a failure's message.
QString RectText(const QRect& rect);

} // namespace widgets
