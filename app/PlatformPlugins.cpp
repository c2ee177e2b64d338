/*
 * Checks, before the application object exists, that a platform plugin the request names is there,
 * and guards Qt's start afterwards. CheckRequested reads the request as Qt reads it, first looks
 * for plugin files named as Qt names them, and only then reads every plugin's metadata; finding
 * none, it prints one line and returns 2 or 1. TStartGuard installs a message handler that holds
 * Qt's messages in a file-level state and turns a fatal one into one line and an immediate exit;
 * Finish or the destructor puts the previous handler back and replays what was held.
 */
#include "app/PlatformPlugins.h"

#include "app/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platformplugins {
namespace {

constexpr QLatin1StringView PlatformInterface("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface");

void AddKeys(const QJsonObject& metaData, QStringList& keys)
{
    // A prefix test, so an interface id carrying a version after this name still counts as a
    // platform plugin.
    if (!metaData.value(QLatin1StringView("IID")).toString().startsWith(PlatformInterface))
        return;
    const QJsonArray names =
        metaData.value(QLatin1StringView("MetaData")).toObject().value(QLatin1StringView("Keys")).toArray();
    for (const auto& name : names)
        keys << name.toString().toLower();
}

void AddFolder(const QString& folder, QStringList& keys)
{
    // An empty QDir path means the current directory, which is not a plugin folder.
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files)) {
        const QString path = dir.absoluteFilePath(file);
        if (QLibrary::isLibrary(path))
            AddKeys(QPluginLoader(path).metaData(), keys);
    }
}

// Where Qt looks for platform plugins: `pluginPath`, then each library path's platforms.
QStringList PluginFolders(const QString& pluginPath)
{
    // `pluginPath` comes first even when empty; AddFolder and NamedPluginExists skip an empty
    // folder.
    QStringList folders = {pluginPath};
    for (const QString& folder : QCoreApplication::libraryPaths())
        folders << folder + QStringLiteral("/platforms");
    return folders;
}

// A plugin file named as Qt names its platform plugins ("libqxcb.so") answers for that
// platform without its metadata being read: reading every plugin's costs a start some
// milliseconds, which only a platform not found this way needs to pay.
bool NamedPluginExists(const QString& folder, const QString& name)
{
    // A name with a slash could reach outside the folder, so it is left to the metadata scan. For
    // "xcb" the file checked is "<folder>/libqxcb.so"; where plugins have another suffix this
    // finds nothing, and Available decides.
    return !folder.isEmpty() && !name.contains(u'/') &&
           QFileInfo::exists(folder + QStringLiteral("/libq") + name + QStringLiteral(".so"));
}

struct THeldMessage {
    QtMsgType type;
    // Copied, as the context's category pointer is only good during the handler's call.
    QByteArray category;
    QString text;
};

struct TGuardState {
    QString platform;
    std::vector<THeldMessage> held;
    QtMessageHandler previous = nullptr;
};
// File-level because a Qt message handler is a plain function with no context of its own; a second
// guard made while one lives replaces this state.
std::unique_ptr<TGuardState> guardState;

QString PlatformsOwnWarning()
{
    // The first warning or critical message of a qt.qpa.* category other than qt.qpa.plugin; empty
    // when there is none, and the failure line then names no cause.
    for (const THeldMessage& message : guardState->held)
        if ((message.type == QtWarningMsg || message.type == QtCriticalMsg) && message.category.startsWith("qt.qpa.") &&
            message.category != "qt.qpa.plugin")
            return message.text;
    return {};
}

[[noreturn]] void EndStart(const QString& cause)
{
    // _Exit skips the destructors of statics and any atexit handlers, this state included.
    platform::Answer({}, StartFailureLine(guardState->platform, cause));
    // Qt is half started: no destructor of ours or its may run now.
    std::_Exit(StartFailure);
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Messages that are not fatal are only stored, so the failure line, if it comes, stays alone
    // on standard error.
    if (type != QtFatalMsg) {
        guardState->held.push_back({type, QByteArray(context.category), text});
        return;
    }
    // Qt's own paragraph says only that no plugin started, and to reinstall.
    EndStart(text.contains(QLatin1StringView("no Qt platform plugin could be initialized")) ? PlatformsOwnWarning()
                                                                                            : text);
}

void Release()
{
    if (!guardState)
        return;
    // The previous handler goes back before the replay, and the state is moved out, so replayed
    // messages do not come back into HoldOrEnd and a second Release does nothing.
    qInstallMessageHandler(guardState->previous);
    const std::unique_ptr<TGuardState> state = std::move(guardState);
    for (const THeldMessage& message : state->held) {
        // Only the category was kept, so file, line and function are passed as none; an empty
        // category goes as null.
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         message.category.isEmpty() ? nullptr : message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace

TRequest Requested(int argc, char** argv)
{
    // "-platform" beats the variable. An empty variable yields no names in PluginNames, which
    // means no request.
    if (const auto value = QtArgument(argc, argv, "platform"))
        return {*value, true};
    return {qEnvironmentVariable("QT_QPA_PLATFORM"), false};
}

QStringList PluginNames(const QString& value)
{
    QStringList names;
    // Empty parts are skipped and only the text before the first colon is kept, so ";:a=1" gives
    // no name at all.
    for (const QString& plugin : value.split(u';', Qt::SkipEmptyParts)) {
        const QString name = plugin.section(u':', 0, 0).toLower();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

bool ThemeNeedsGlib(const QString& theme, const QString& desktop)
{
    const auto gtk = [](const QString& name) { return name.startsWith(QLatin1String("gtk"), Qt::CaseInsensitive); };
    // An explicit theme decides alone: "gtk3" needs GLib and "kde" does not, whatever the desktop.
    if (!theme.isEmpty()) {
        const QStringList themes = theme.split(u';', Qt::SkipEmptyParts);
        return std::any_of(themes.begin(), themes.end(), gtk);
    }
    // The desktops on which Qt tries GTK's theme first.
    static const QStringList gtkDesktops = {QStringLiteral("GNOME"), QStringLiteral("X-CINNAMON"),
                                            QStringLiteral("UNITY"), QStringLiteral("MATE"),
                                            QStringLiteral("XFCE"),  QStringLiteral("LXDE")};
    // The desktop may be a colon list: "ubuntu:GNOME" becomes "UBUNTU" and "GNOME", and GNOME is
    // in the list.
    const QStringList names = desktop.toUpper().split(u':', Qt::SkipEmptyParts);
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return gtkDesktops.contains(name); });
}

std::optional<QString> QtArgument(int argc, char** argv, const char* name)
{
    std::optional<QString> value;
    const QByteArray option = QByteArray("-") + name;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] != '-')
            continue;
        // "--name" loses one dash before the comparison; "-name=value" never matches. A name that
        // is the last argument has no value and is ignored, and the loop steps past a value, so a
        // value starting with a dash is not read as an option.
        const char* argument = argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        if (option == argument && i + 1 < argc)
            value = QString::fromLocal8Bit(argv[++i]); // the last one wins, as in Qt
    }
    return value;
}

QStringList Available(const QString& pluginPath)
{
    QStringList keys;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins())
        AddKeys(plugin.metaData(), keys);
    for (const QString& folder : PluginFolders(pluginPath))
        AddFolder(folder, keys);
    // Sorted for the message; duplicates come from one platform found in several folders or linked
    // in as well.
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

std::optional<int> CheckRequested(int argc, char** argv)
{
    const TRequest request = Requested(argc, argv);
    const QStringList names = PluginNames(request.value);
    // With nothing requested, Qt picks its own default, and there is nothing to check.
    if (names.isEmpty())
        return std::nullopt;
    const QString pluginPath =
        QtArgument(argc, argv, "platformpluginpath").value_or(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
    const QStringList folders = PluginFolders(pluginPath);
    // Any one name of a list such as "wayland;xcb" that is found is enough; metadata is read only
    // when no file name answers.
    for (const QString& name : names)
        for (const QString& folder : folders)
            if (NamedPluginExists(folder, name))
                return std::nullopt;
    const QStringList available = Available(pluginPath);
    for (const QString& name : names)
        if (available.contains(name))
            return std::nullopt;
    const QString program = QString::fromLatin1(platform::CommandLine().programName);
    const QString known = available.isEmpty() ? QStringLiteral("none") : available.join(QStringLiteral(", "));
    // Only a command-line value gets status 2 and the pointer to the help; the environment's gets
    // status 1.
    if (request.fromCommandLine) {
        platform::Answer(
            {}, QStringLiteral("%1: unknown platform '%2' after '-platform' (available: %3); see '%1 --help'\n")
                    .arg(program, request.value, known));
        return UsageError;
    }
    platform::Answer({}, QStringLiteral("%1: unknown platform '%2' in QT_QPA_PLATFORM (available: %3)\n")
                             .arg(program, request.value, known));
    return StartFailure;
}

QString StartFailureLine(const QString& platform, const QString& cause)
{
    const QString program = QString::fromLatin1(platform::CommandLine().programName);
    QString line = platform.isEmpty() ? QStringLiteral("%1: Qt's platform could not start").arg(program)
                                      : QStringLiteral("%1: the platform '%2' could not start").arg(program, platform);
    // simplified() folds a message of several lines into one: platform "xcb" with cause "no
    // screen" gives "<program>: the platform 'xcb' could not start: no screen".
    if (!cause.isEmpty())
        line += QStringLiteral(": ") + cause.simplified();
    return line + u'\n';
}

TStartGuard::TStartGuard(const QString& platform)
{
    // The state exists before the handler is installed, so HoldOrEnd always finds it.
    guardState = std::make_unique<TGuardState>(TGuardState{platform, {}, nullptr});
    guardState->previous = qInstallMessageHandler(HoldOrEnd);
}

TStartGuard::~TStartGuard()
{
    Release();
}

std::optional<int> TStartGuard::Finish()
{
    // With no screen, the held messages are dropped rather than replayed, so the one line stays
    // alone; without a state, Release does nothing and no failure is returned.
    if (guardState && QGuiApplication::screens().isEmpty()) {
        platform::Answer({}, StartFailureLine(guardState->platform, QStringLiteral("no screen")));
        qInstallMessageHandler(guardState->previous);
        guardState.reset();
        return StartFailure;
    }
    Release();
    return std::nullopt;
}

} // namespace platformplugins
