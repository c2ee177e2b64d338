#pragma once
// A window as the window system itself counts it, in the screen's own pixels: its whole
// rectangle and the work area of the screen it is on. Empty where there is no such reading
// here (Windows only; X11's is read in shell_x11_test).

#include <QRect>

class QWidget;

namespace native {

QRect WindowRect(const QWidget* window);
QRect WorkArea(const QWidget* window);

} // namespace native
