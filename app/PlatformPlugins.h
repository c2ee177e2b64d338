#pragma once
// Qt's platform plugin, checked before the application object exists: Qt itself ends a
// program whose platform is missing or cannot start with an abort and a paragraph about
// reinstalling, where the program owes one line and an exit code.

#include <QString>
#include <QStringList>

#include <optional>

namespace platformplugins {

// The platform Qt will start, read as Qt reads it: "-platform <name>" (one dash or two)
// before QT_QPA_PLATFORM, an empty variable counting as none. Empty when nothing is asked.
struct TRequest {
    QString value;                // as given: "xcb", "windows:fontengine=freetype", "wayland;xcb"
    bool fromCommandLine = false; // else from QT_QPA_PLATFORM
};
TRequest Requested(int argc, char** argv);

// The plugin names of a request, lower case, without their arguments: "Wayland;xcb:a=1"
// gives "wayland", "xcb".
QStringList PluginNames(const QString& value);

// The value after "-name" or "--name" on a command line as Qt reads it (the next
// argument), or nothing.
std::optional<QString> QtArgument(int argc, char** argv, const char* name);

// The platform plugins this program can start: those linked in and those in Qt's plugin
// folders (QT_PLUGIN_PATH, the installation's) and in `pluginPath` (QT_QPA_PLATFORM_PLUGIN_PATH
// or -platformpluginpath), lower case, sorted.
QStringList Available(const QString& pluginPath);

inline constexpr int UsageError = 2;
inline constexpr int StartFailure = 1;

// An exit code, after one line on standard error, when no plugin the request names is
// there: 2 for a -platform value, 1 for the environment's.
std::optional<int> CheckRequested(int argc, char** argv);

// From construction on, a fatal error of Qt's (a platform that is there but does not start)
// ends the program with one line on standard error and status 1, not an abort. Qt's other
// messages of that time are held, so that the one line stays alone, and passed on once the
// start is over.
class TStartGuard {
public:
    // `platform`: the request's value, or empty for Qt's default.
    explicit TStartGuard(const QString& platform);
    ~TStartGuard();
    TStartGuard(const TStartGuard&) = delete;
    TStartGuard& operator=(const TStartGuard&) = delete;

    // Once the application object exists: an exit code, after the one line, when the
    // platform started with no screen to show a window on; else the held messages go on.
    std::optional<int> Finish();
};

// Whether the platform theme Qt will load needs GLib's event loop: GTK's does (its native
// dialogs and settings run on it), and Qt picks it by itself on GTK desktops. `theme` is
// -platformtheme or QT_QPA_PLATFORMTHEME (empty when neither is set), `desktop` Qt's name
// for the desktop (XDG_CURRENT_DESKTOP, or DESKTOP_SESSION upper-cased). Any other theme
// runs on Qt's plain loop, which wakes for less.
bool ThemeNeedsGlib(const QString& theme, const QString& desktop);

// The guard's line: what Qt said that names the cause, the platform's own first warning
// (category qt.qpa.*) or a fatal error other than Qt's paragraph about plugins, if any.
QString StartFailureLine(const QString& platform, const QString& cause);

} // namespace platformplugins
