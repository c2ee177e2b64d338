// The command line: --help and --version answer without any display, a mistyped option
// ends the program with status 2, Qt's own options still reach Qt, a display or platform
// that cannot be had ends it with one line and no abort, and the manual page lists the
// options --help lists.

#include "app/CommandLine.h"
#include "app/Platform.h"
#include "app/PlatformPlugins.h"
#include "support/FakeUsageClock.h"
#include "usage/UsageKeeper.h"
#include "usage/UsageStore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using commandline::Read;

QStringList Arguments(std::initializer_list<const char*> options)
{
    QStringList arguments{QStringLiteral("/usr/bin/webmonitor")};
    for (const char* option : options)
        arguments << QString::fromUtf8(option);
    return arguments;
}

struct Case {
    std::vector<const char*> arguments;
    std::optional<int> exitCode;
    std::string standardError; // exact
};

// Each failure names what was typed and points at --help, on one line.
std::string Usage(const std::string& what)
{
    return "webmonitor: " + what + "; see 'webmonitor --help'\n";
}

TEST(CommandLine, ReadsOptionsAndRefusesWhatNobodyKnows)
{
    const std::vector<Case> cases = {
        {{}, std::nullopt, ""},
        {{"--version"}, 0, ""},
        {{"-v"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--version", "--help"}, 0, ""},
        {{"--nosuch"}, 2, Usage("unknown option '--nosuch'")},
        {{"-x"}, 2, Usage("unknown option '-x'")},
        {{"-nosuch=3", "--version"}, 2, Usage("unknown option '-nosuch'")},
        // Letters are not bundled: Qt's options are words after one dash.
        {{"-hv"}, 2, Usage("unknown option '-hv'")},
        {{"--help=all"}, 2, Usage("unexpected value after '--help'")},
        {{"-platform"}, 2, Usage("missing value after '-platform'")},
        {{"traffic.log"}, 2, Usage("unexpected argument 'traffic.log'")},
        {{"--", "-v"}, 2, Usage("unexpected argument '-v'")},
        // Qt's options, with one dash or two, their values next or after '=', are left to Qt.
        {{"-platform", "xcb"}, std::nullopt, ""},
        {{"--platform", "offscreen", "-style=Fusion", "-reverse"}, std::nullopt, ""},
        {{"-display", ":3", "-name", "x", "-qwindowgeometry", "10x10+0+0", "-nograb"}, std::nullopt, ""},
        {{"-stylesheet", "a.qss", "-session", "s", "-widgetcount", "-qmljsdebugger=port:1"}, std::nullopt, ""},
        // A Qt option's value is its own, even when it looks like an option.
        {{"-title", "--version"}, std::nullopt, ""},
        {{"-style", "Fusion", "--version"}, 0, ""},
        {{"-platform", "offscreen", "--bogus"}, 2, Usage("unknown option '--bogus'")},
    };
    for (const Case& c : cases) {
        QStringList arguments{QStringLiteral("webmonitor")};
        std::string shown;
        for (const char* argument : c.arguments) {
            arguments << QString::fromUtf8(argument);
            shown += std::string(" ") + argument;
        }
        const commandline::TOutcome outcome = Read(arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << shown;
        EXPECT_EQ(outcome.standardError.toStdString(), c.standardError) << shown;
        if (c.exitCode != 0) {
            EXPECT_TRUE(outcome.standardOutput.isEmpty()) << shown;
        }
    }
}

TEST(CommandLine, VersionIsTheProgramsAndHelpListsTheOptions)
{
    EXPECT_EQ(Read(Arguments({"--version"})).standardOutput, QStringLiteral("webmonitor 1.0.0.0\n"));
    const QString help = Read(Arguments({"--help"})).standardOutput;
    // The program's own name, not the path it was started by.
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: webmonitor [options]\n"))) << help.toStdString();
    for (const char* option : {"-h, --help", "-v, --version", "-platform"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;
}

TEST(CommandLine, FollowsTheSystemsConventions)
{
    const platform::TCommandLine windows{"webmonitor.exe", nullptr, true};
    const QString help = Read(Arguments({"/?"}), windows).standardOutput;
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: webmonitor.exe [options]\n"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("\n  /?, -h, --help  Show this help and exit.\n"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("\n  -v, --version   Show the version and exit.\n")))
        << help.toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("(1)"))) << "a manual page Windows does not have";
    EXPECT_EQ(Read(Arguments({"-h"}), windows).standardOutput, help);
    EXPECT_EQ(Read(Arguments({"/?"}), windows).exitCode, 0);
    const commandline::TOutcome wrong = Read(Arguments({"/x"}), windows);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.standardError.toStdString(),
              "webmonitor.exe: unexpected argument '/x'; see 'webmonitor.exe --help'\n");
    EXPECT_EQ(Read(Arguments({"--", "/?"}), windows).exitCode, 2);

    // Here "/?" is a path like any other.
    EXPECT_EQ(Read(Arguments({"/?"})).standardError.toStdString(), Usage("unexpected argument '/?'"));
    EXPECT_TRUE(Read(Arguments({"-h"})).standardOutput.endsWith(QStringLiteral("See webmonitor(1) for more.\n")));
}

// The real program, its two streams and its exit status.
struct Ran {
    int exitCode = -1;
    bool signalled = false;
    std::string standardOutput;
    std::string standardError;
};

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Ran RunProgram(const std::string& environment, const std::string& arguments)
{
    char errors[] = "/tmp/webmonitor-cli-XXXXXX";
    const int fd = mkstemp(errors);
    if (fd >= 0)
        close(fd);
    const std::string command = "env " + environment + " " + WEBMONITOR_EXE + " " + arguments + " 2>" + errors;
    Ran run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.standardOutput += buffer;
    const int status = pclose(pipe);
    run.signalled = WIFSIGNALED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.standardError = FileText(errors);
    std::remove(errors);
    return run;
}

// As on a console or over ssh: no display of any kind.
constexpr char NoDisplay[] = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=/nonexistent";

TEST(Program, AnswersWithoutAnyDisplay)
{
    const Ran version = RunProgram(NoDisplay, "--version");
    EXPECT_EQ(version.exitCode, 0) << version.standardError;
    EXPECT_EQ(version.standardOutput, "webmonitor 1.0.0.0\n");
    EXPECT_EQ(version.standardError, "");

    const Ran help = RunProgram(NoDisplay, "--help");
    EXPECT_EQ(help.exitCode, 0) << help.standardError;
    EXPECT_EQ(help.standardOutput, Read(Arguments({"--help"})).standardOutput.toStdString());
    EXPECT_EQ(help.standardError, "");

    const Ran wrong = RunProgram(NoDisplay, "--frobnicate");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.standardOutput, "");
    EXPECT_EQ(wrong.standardError, Usage("unknown option '--frobnicate'"));
}

// --usage prints the kept usage without any display, the same figures the Usage page shows,
// as text or as JSON; without a store it says so and ends with 1.
TEST(Program, PrintsTheUsageKeptWithoutAnyDisplay)
{
    char folder[] = "/tmp/webmonitor-usage-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string data = std::string(folder) + "/data";
    const std::string environment = std::string(NoDisplay) + " XDG_DATA_HOME=" + data + " LC_ALL=C";
    const Ran none = RunProgram(environment, "--usage");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.standardOutput, "");
    EXPECT_NE(none.standardError.find("Usage is not kept: there is no store at " + data), std::string::npos)
        << none.standardError;
    EXPECT_FALSE(std::filesystem::exists(data)) << "asking made nothing";

    // A day of two links, one of them metered, and a limit.
    const std::filesystem::path file = std::filesystem::path(data) / "webmonitor" / "usage.sqlite";
    TFakeUsageClock clock;
    clock.UseLocalTime = true;
    clock.Time = std::chrono::system_clock::now();
    {
        TUsageStore store(file, TUsageStore::TOpen::Create);
        ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
        TUsageMeter meter(clock);
        std::vector<TUsageRow> rows{{"eth0/02-00-00-00-00-01", "Ethernet", 1, 0, 0, 64, true, 0},
                                    {"veth0", "veth0 (veth)", 2, 0, 0, 64, false, 0}};
        meter.Poll(rows, true);
        meter.Reconcile(std::nullopt);
        rows[0].InOctets = 1'500'000;
        rows[0].OutOctets = 20'000;
        rows[1].InOctets = 9'000;
        meter.Poll(rows, true);
        ASSERT_TRUE(store.Flush(meter)) << store.LastError();
        ASSERT_TRUE(store.SetMonthlyLimit(std::uint64_t{2'000'000}));
    }
    const TUsageKeeper keeper(file, std::chrono::minutes{1}, clock);
    const auto page = keeper.Figures(nullptr);
    ASSERT_TRUE(page);

    const Ran text = RunProgram(environment, "--usage");
    EXPECT_EQ(text.exitCode, 0) << text.standardError;
    for (const char* line : {"Metered links (eth0)\n", "  today       IN 1.43 MB     OUT 19.53 KB    both 1.45 MB\n",
                             "  limit       1.52 MB of 2 MB (76 %)\n", "\nveth0 (veth0 (veth))\n"})
        EXPECT_NE(text.standardOutput.find(line), std::string::npos) << line << "\nin:\n" << text.standardOutput;

    const Ran json = RunProgram(environment, "--usage --json");
    EXPECT_EQ(json.exitCode, 0) << json.standardError;
    QJsonParseError error{};
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(json.standardOutput), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.standardOutput;
    const QJsonObject metered = report.value(u"metered").toObject();
    EXPECT_EQ(metered.value(u"today").toObject().value(u"in").toInteger(), static_cast<qint64>(page->TodayAmount->In));
    EXPECT_EQ(metered.value(u"month").toObject().value(u"out").toInteger(),
              static_cast<qint64>(page->ThisMonthAmount->Out));
    EXPECT_EQ(metered.value(u"outlook").toObject().value(u"percent").toInteger(),
              static_cast<qint64>(page->LimitShare.Percent));
    const QJsonArray interfaces = report.value(u"interfaces").toArray();
    ASSERT_EQ(interfaces.size(), 2);
    EXPECT_EQ(interfaces[1].toObject().value(u"name").toString(), QStringLiteral("veth0"));
    EXPECT_FALSE(interfaces[1].toObject().value(u"metered").toBool());
    EXPECT_EQ(interfaces[1].toObject().value(u"today").toObject().value(u"in").toInteger(), 9'000);

    EXPECT_EQ(RunProgram(environment, "--json").exitCode, 2);
    std::filesystem::remove_all(folder);
}

// An X11 display number nothing serves, and one whose socket is left over from a server
// that is gone: it is there, and refuses every connection.
class DeadDisplays : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir("/tmp/.X11-unix", 01777);
        for (int n = 90; n < 200 && (m_absent.empty() || m_stale.empty()); ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(path.c_str(), F_OK) == 0 || access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
                continue;
            if (m_absent.empty()) {
                // Appended, not ":" + ...: g++ 12 warns of an overlap there that is not (-Wrestrict).
                m_absent = std::string(":").append(std::to_string(n));
                continue;
            }
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (m_fd >= 0 && bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                m_stale = std::string(":").append(std::to_string(n));
                m_socket = path;
            }
        }
        if (m_absent.empty() || m_stale.empty())
            GTEST_SKIP() << "no free X11 display numbers, or /tmp/.X11-unix is not writable";
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_socket.empty())
            unlink(m_socket.c_str());
    }

    std::string m_absent, m_stale;

private:
    int m_fd = -1;
    std::string m_socket;
};

// Every way a display or a platform can be missing ends in one line saying which, with
// the status the case calls for, and never in Qt's abort.
TEST_F(DeadDisplays, EachMissingDisplayOrPlatformEndsInOneLine)
{
    const std::string none = std::string(NoDisplay) + " ";
    struct Case {
        std::string environment, arguments;
        int exitCode;
        std::string standardError; // exact, or its start when it ends in "..."
    };
    const std::string noDisplay = "webmonitor: no X11 or Wayland display found; set DISPLAY or WAYLAND_DISPLAY\n";
    const std::vector<Case> cases = {
        {NoDisplay, "", 1, noDisplay},
        {none + "QT_QPA_PLATFORM=", "", 1, noDisplay},
        {none + "DISPLAY=" + m_absent, "", 1, "webmonitor: cannot open display " + m_absent + "\n"},
        {none + "DISPLAY=" + m_stale, "", 1, "webmonitor: cannot open display " + m_stale + "\n"},
        {NoDisplay, "-display " + m_stale, 1, "webmonitor: cannot open display " + m_stale + "\n"},
        {none + "DISPLAY=" + m_stale + " QT_QPA_PLATFORM=xcb", "", 1,
         "webmonitor: cannot open display " + m_stale + "\n"},
        {none + "DISPLAY=" + m_stale, "-platform xcb", 1, "webmonitor: cannot open display " + m_stale + "\n"},
        {none + "QT_QPA_PLATFORM=xcb", "", 1, "webmonitor: no X11 display given; set DISPLAY\n"},
        {NoDisplay, "-platform nosuch", 2, "webmonitor: unknown platform 'nosuch' after '-platform' (available: ..."},
        {NoDisplay, "--platform offscreen -platform nosuch", 2,
         "webmonitor: unknown platform 'nosuch' after '-platform' (..."},
        {none + "QT_QPA_PLATFORM=nosuch", "", 1,
         "webmonitor: unknown platform 'nosuch' in QT_QPA_PLATFORM (available: ..."},
        // The command line's platform before the environment's, as in Qt.
        {none + "QT_QPA_PLATFORM=nosuch", "-platform nosuch2", 2, "webmonitor: unknown platform 'nosuch2' after ..."},
        // Qt tries each of a list: when none starts, Qt's own reason is the line's.
        {none + "DISPLAY=" + m_absent + " QT_QPA_PLATFORM='nosuch;xcb'", "", 1,
         "webmonitor: the platform 'nosuch;xcb' could not start: could not connect to display " + m_absent + "\n"},
    };
    for (const Case& c : cases) {
        const std::string shown = c.environment + " webmonitor " + c.arguments;
        const Ran run = RunProgram(c.environment, c.arguments);
        EXPECT_FALSE(run.signalled) << shown << ": " << run.standardError;
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.standardError;
        EXPECT_EQ(run.standardOutput, "") << shown;
        if (c.standardError.ends_with("...")) {
            EXPECT_TRUE(run.standardError.starts_with(c.standardError.substr(0, c.standardError.size() - 3)))
                << shown << ": " << run.standardError;
            EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
        } else {
            EXPECT_EQ(run.standardError, c.standardError) << shown;
        }
    }
    // The list names what there is, the platform the tests run on among them.
    const Ran unknown = RunProgram(NoDisplay, "-platform nosuch");
    EXPECT_NE(unknown.standardError.find("offscreen"), std::string::npos) << unknown.standardError;
}

TEST(Program, QtOptionsStillReachQt)
{
    // With options Qt takes, the program starts and runs until stopped (timeout's 124);
    // offscreen needs no display at all.
    const Ran running =
        RunProgram(std::string(NoDisplay) + " timeout 2", "-platform offscreen -style Windows -reverse");
    EXPECT_EQ(running.exitCode, 124) << running.standardError;
    EXPECT_EQ(running.standardError.find("webmonitor:"), std::string::npos) << running.standardError;
}

// The options named on the lines of a list: "-h, --help", "\-h", "\-\-help".
std::set<std::string> OptionsIn(const QString& lines)
{
    std::set<std::string> options;
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])-{1,2}[a-z][a-z-]*)"));
    for (auto match = option.globalMatch(QString(lines).remove(u'\\')); match.hasNext();)
        options.insert(match.next().captured().toStdString());
    return options;
}

// Qt's plain event loop unless GTK's theme is asked for or is the one Qt picks on the desktop.
TEST(EventLoop, GlibOnlyForGtksTheme)
{
    const struct {
        const char* theme;
        const char* desktop;
        bool glib;
    } cases[] = {
        {"", "", false},
        {"", "openbox", false},
        {"", "KDE", false},
        {"", "GNOME", true},
        {"", "ubuntu:GNOME", true},
        {"", "xfce", true},
        {"", "X-Cinnamon", true},
        {"gtk3", "KDE", true},
        {"qt6ct", "GNOME", false},
        {"xdgdesktopportal;gtk3", "", true},
        {"qt6ct", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platformplugins::ThemeNeedsGlib(QString::fromLatin1(c.theme), QString::fromLatin1(c.desktop)), c.glib)
            << "theme \"" << c.theme << "\", desktop \"" << c.desktop << "\"";
}

// What the program asks of Qt before it starts, each only where the user chose nothing, and
// the list of what it set, which it takes back once the application is made.
TEST(QtRequests, AskedOnlyWhereTheUserChoseNothing)
{
    const char* const names[] = {"QT_NO_GLIB",          "QT_XCB_NO_MITSHM", "QT_QPA_PLATFORMTHEME",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",  "GNOME_DESKTOP_SESSION_ID"};
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const char* name : names)
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    const struct {
        const char* desktop;
        const char* userGlib; // null: not set
        const char* userShm;
        std::vector<std::string> asked;
    } cases[] = {
        {"openbox", nullptr, nullptr, {"QT_NO_GLIB", "QT_XCB_NO_MITSHM"}},
        {"GNOME", nullptr, nullptr, {"QT_XCB_NO_MITSHM"}}, // GTK's theme runs on GLib
        {"openbox", "", "0", {}},
    };
    int argc = 1;
    char program[] = "webmonitor";
    char* argv[] = {program, nullptr};
    for (const auto& c : cases) {
        for (const char* name : names)
            qunsetenv(name);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        if (c.userGlib != nullptr)
            qputenv("QT_NO_GLIB", c.userGlib);
        if (c.userShm != nullptr)
            qputenv("QT_XCB_NO_MITSHM", c.userShm);
        const std::vector<const char*> asked = platform::AskQt(argc, argv);
        EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.end()), c.asked) << c.desktop;
        for (const char* name : asked)
            EXPECT_EQ(qgetenv(name), "1") << name;
        if (c.userGlib != nullptr) {
            EXPECT_EQ(qgetenv("QT_NO_GLIB"), c.userGlib);
        }
        if (c.userShm != nullptr) {
            EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), c.userShm);
        }
    }
    for (const auto& [name, value] : saved)
        value ? qputenv(name, *value) : qunsetenv(name);
}

TEST(ManualPage, ListsTheOptionsHelpLists)
{
    const QString page = QString::fromStdString(FileText(WEBMONITOR_MANPAGE));
    ASSERT_FALSE(page.isEmpty()) << WEBMONITOR_MANPAGE;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"})
        EXPECT_TRUE(page.contains(QStringLiteral("\n.SH %1\n").arg(QLatin1String(section)))) << section;

    // The page's options: the line after each .TP of its OPTIONS section.
    const QString options = page.section(QStringLiteral("\n.SH OPTIONS\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QString terms;
    const QStringList lines = options.split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == u".TP")
            terms += lines[i + 1] + u'\n';

    // --help's: its "Options:" block.
    const QString help = Read(Arguments({"--help"})).standardOutput;
    const QString block = help.section(QStringLiteral("\nOptions:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    const auto fromHelp = OptionsIn(block);
    EXPECT_EQ(OptionsIn(terms),
              (std::set<std::string>{"-h", "--help", "-v", "--version", "--usage", "--json", "--compact"}));
    EXPECT_EQ(OptionsIn(terms), fromHelp);

    // Each exit status --help's options can end with is on the page.
    const QString status =
        page.section(QStringLiteral("\n.SH EXIT STATUS\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    for (const char* code : {".B 0\n", ".B 1\n", ".B 2\n"})
        EXPECT_TRUE(status.contains(QLatin1String(code))) << code;
}

} // namespace
