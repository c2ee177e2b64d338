/*
 * Reads a window's outer rectangle and its monitor's work area through Win32. Each query first
 * gets a live handle from Handle, and gives an empty rectangle when there is none or the call
 * fails.
 */
#include "NativeFrame.h"

#include <QGuiApplication>
#include <QWidget>

#include <windows.h>

namespace native {
namespace {

// Only the Windows platform's windows are the system's own.
HWND Handle(const QWidget* window)
{
    // Under any other Qt platform, or before the widget has a native id, no handle is read.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("windows")) || !window->internalWinId())
        return nullptr;
    const auto hwnd = reinterpret_cast<HWND>(window->internalWinId());
    return IsWindow(hwnd) ? hwnd : nullptr;
}

QRect FromRect(const RECT& rect)
{
    // RECT's right and bottom are exclusive while QRect's corner form is inclusive, so 0,0,800,600
    // becomes 0,0 to 799,599, width 800.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

} // namespace

QRect WindowRect(const QWidget* window)
{
    RECT rect{};
    const HWND hwnd = Handle(window);
    return hwnd && GetWindowRect(hwnd, &rect) ? FromRect(rect) : QRect();
}

QRect WorkArea(const QWidget* window)
{
    const HWND hwnd = Handle(window);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    return hwnd && GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info) ? FromRect(info.rcWork)
                                                                                             : QRect();
}

} // namespace native
