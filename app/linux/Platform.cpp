// Linux desktops: X11, or Wayland where no X11 server is there.
//
// The compact window's place and both windows' stay-on-top need X11: a Wayland
// compositor places windows and decides their stacking itself. So where both are
// available (XWayland) and the user chose no platform, the program runs on X11.

#include "app/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QWindow>

#include <cstdio>

namespace platform {
namespace {

constexpr char DesktopName[] = "webmonitor";

// A local display (":0", "unix:1.0") has its socket in /tmp/.X11-unix; a remote one
// is taken on trust.
bool X11Available()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return false;
    static const QRegularExpression local(QStringLiteral("^(unix)?:(\\d+)(\\.\\d+)?$"));
    const auto match = local.match(display);
    return !match.hasMatch() || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + match.captured(2));
}

// Where a Wayland client would connect, as libwayland-client finds it.
bool WaylandAvailable()
{
    QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!QDir::isAbsolutePath(socket)) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        socket = runtime + QLatin1Char('/') + socket;
    }
    return QFileInfo::exists(socket);
}

bool WaylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

} // namespace

std::optional<int> ChooseDisplay()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return std::nullopt; // the user's choice, offscreen included
    if (X11Available()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return std::nullopt;
    }
    if (!WaylandAvailable()) {
        std::fputs("webmonitor: no X11 or Wayland display found; set DISPLAY or WAYLAND_DISPLAY\n", stderr);
        return 1;
    }
    if (!WaylandPluginInstalled()) {
        std::fputs("webmonitor: only a Wayland display was found, and Qt's Wayland support (qt6-wayland) is not "
                   "installed; install it, or set DISPLAY to an X11 display\n",
                   stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    return std::nullopt;
}

void SettleIdentity()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        // Qt takes the X11 class of every window from the application's name when it
        // makes its first native window, and the class is what docks match against the
        // desktop entry; the product name stays the application's name for all else.
        const QString product = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QString::fromLatin1(DesktopName));
        QWindow first;
        first.create();
        QCoreApplication::setApplicationName(product);
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        std::fputs("webmonitor: on Wayland the compositor places and stacks windows: the small totals window "
                   "may not open at the bottom right, and Stay On Top may keep neither window above others\n",
                   stderr);
    }
}

} // namespace platform
