// Linux desktops: X11, or Wayland where no X11 server is there.
//
// The compact window's place and both windows' stay-on-top need X11: a Wayland
// compositor places windows and decides their stacking itself. So where both are
// available (XWayland) and the user chose no platform, the program runs on X11.

#include "app/Platform.h"

#include "app/PlatformPlugins.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {
namespace {

constexpr char DesktopName[] = "webmonitor";

void Say(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

// Whether an X server answers at `display`, as Qt's xcb plugin would connect to it.
bool X11Answers(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Where a Wayland client would connect, as libwayland-client finds it; empty without
// XDG_RUNTIME_DIR for a relative name.
QString WaylandSocket()
{
    QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!QDir::isAbsolutePath(socket)) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return {};
        socket = runtime + QLatin1Char('/') + socket;
    }
    return socket;
}

bool WaylandAvailable()
{
    const QString socket = WaylandSocket();
    return !socket.isEmpty() && QFileInfo::exists(socket);
}

bool WaylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

std::optional<int> CannotOpen(const QString& display)
{
    Say(QStringLiteral("webmonitor: cannot open display %1\n").arg(display));
    return 1;
}

// The windowing system the user named, checked as far as it is ours to check; Qt tries a
// list of them itself, under the start guard.
std::optional<int> CheckChosen(const QStringList& plugins, const QString& x11Display)
{
    if (plugins.size() != 1)
        return std::nullopt;
    if (plugins.first() == u"xcb") {
        if (x11Display.isEmpty()) {
            Say(QStringLiteral("webmonitor: no X11 display given; set DISPLAY\n"));
            return 1;
        }
        if (!X11Answers(x11Display))
            return CannotOpen(x11Display);
        return std::nullopt;
    }
    if (plugins.first().startsWith(u"wayland") && !WaylandAvailable()) {
        const QString socket = WaylandSocket();
        Say(socket.isEmpty()
                ? QStringLiteral("webmonitor: no Wayland display; set XDG_RUNTIME_DIR and WAYLAND_DISPLAY\n")
                : QStringLiteral("webmonitor: cannot open Wayland display %1\n").arg(socket));
        return 1;
    }
    return std::nullopt;
}

struct TFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

TCommandLine CommandLine()
{
    return {"webmonitor", "webmonitor(1)", false};
}

void Answer(const QString& standardOutput, const QString& standardError)
{
    std::fputs(standardOutput.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    Say(standardError);
}

void Answer(const std::string& standardOutput, const std::string& standardError)
{
    // Qt takes the locale's text for UTF-8 on Linux: no conversion, as QString's would be.
    std::fwrite(standardOutput.data(), 1, standardOutput.size(), stdout);
    std::fflush(stdout);
    Say(QString::fromStdString(standardError));
}

std::optional<int> ChooseDisplay(int argc, char** argv)
{
    const QString x11Display =
        platformplugins::QtArgument(argc, argv, "display").value_or(qEnvironmentVariable("DISPLAY"));
    const QStringList chosen = platformplugins::PluginNames(platformplugins::Requested(argc, argv).value);
    if (!chosen.isEmpty())
        return CheckChosen(chosen, x11Display); // the user's choice, offscreen included
    // Set but empty: Qt would fall back on its own default without asking.
    qunsetenv("QT_QPA_PLATFORM");
    if (!x11Display.isEmpty() && X11Answers(x11Display)) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return std::nullopt;
    }
    if (!WaylandAvailable()) {
        if (!x11Display.isEmpty())
            return CannotOpen(x11Display);
        Say(QStringLiteral("webmonitor: no X11 or Wayland display found; set DISPLAY or WAYLAND_DISPLAY\n"));
        return 1;
    }
    if (!WaylandPluginInstalled()) {
        Say(QStringLiteral("webmonitor: only a Wayland display was found, and Qt's Wayland support (qt6-wayland) is "
                           "not installed; install it, or set DISPLAY to an X11 display\n"));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    return std::nullopt;
}

std::vector<const char*> AskQt(int argc, char** argv)
{
    std::vector<const char*> asked;
    const auto ask = [&asked](const char* name) {
        if (qEnvironmentVariableIsSet(name))
            return; // the user's own choice
        qputenv(name, "1");
        asked.push_back(name);
    };
    const QString theme =
        platformplugins::QtArgument(argc, argv, "platformtheme").value_or(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"));
    QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (desktop.isEmpty())
        desktop = qEnvironmentVariable("DESKTOP_SESSION");
    if (desktop.isEmpty() && qEnvironmentVariableIsSet("GNOME_DESKTOP_SESSION_ID"))
        desktop = QStringLiteral("GNOME");
    if (!platformplugins::ThemeNeedsGlib(theme, desktop))
        ask("QT_NO_GLIB");
    ask("QT_XCB_NO_MITSHM");
    return asked;
}

// The desktop's fonts come through fontconfig, which always gives a face for a name.
void SettleFonts() {}

void SettleIdentity()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        std::fputs("webmonitor: on Wayland the compositor places and stacks windows: the small totals window "
                   "may not open at the bottom right, and Stay On Top may keep neither window above others\n",
                   stderr);
}

void SettleClass(QWidget& mainWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Qt takes the X11 class of every window from the application's name when it makes its
    // first native window, and the class is what docks match against the desktop entry; the
    // product name stays the application's name for all else. The main window's own is made
    // here, under that name: a throwaway window would cost start-up its round trips.
    const QString product = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QString::fromLatin1(DesktopName));
    mainWindow.winId();
    QCoreApplication::setApplicationName(product);
}

bool MarksTaskBarEntries()
{
    return QGuiApplication::platformName() == u"xcb";
}

// EWMH: a client sets _NET_WM_STATE itself only on a window the window manager does not
// manage yet; on a managed one it asks the window manager, through the root window.
void MarkTaskBarEntry(QWindow& window, bool own)
{
    // The offscreen platform answers for X11 too, with no connection.
    auto* x11 = qGuiApp && QGuiApplication::platformName() == u"xcb"
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const TReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
    const TReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!attributes || !geometry || state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;

    if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
        std::vector<xcb_atom_t> atoms;
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            for (std::uint32_t i = 0; i < reply->value_len; ++i)
                if (values[i] != skip)
                    atoms.push_back(values[i]);
        }
        if (!own)
            atoms.push_back(skip);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    } else {
        constexpr std::uint32_t Remove = 0, Add = 1, FromApplication = 1;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = own ? Remove : Add;
        message.data.data32[1] = skip;
        message.data.data32[3] = FromApplication;
        xcb_send_event(connection, 0, geometry->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

QMargins HiddenFrame(QWindow&)
{
    return {};
}

} // namespace platform
