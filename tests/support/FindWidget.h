#pragma once
// Widget tests find controls as the form names them.

#include <QWidget>

namespace widgets {

// The control of that object name inside `window`; a missing one ends the test run.
template <class T>
T* Find(const QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

} // namespace widgets
