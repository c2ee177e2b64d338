/*
 * Decides, before anything needs a display, whether the program ends at once and with what words.
 * Read works on a copy of the arguments, with "/?" turned into "--help" where the system takes it
 * so, registers the program's options and Qt's own as hidden ones, and turns a parse error, a
 * stray argument or "--json" without "--usage" into status 2 with one line on standard error.
 * Handle feeds argv to Read, then answers with either the usage report or the outcome's text;
 * `compact` is set either way.
 */
#include "app/CommandLine.h"

#include "app/Version.h"
#include "usage/UsagePlace.h"
#include "usage/UsageReport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

namespace commandline {
namespace {

// The options Qt 6 takes from argv itself (QCoreApplication, QGuiApplication,
// QApplication and the xcb plugin), so that "-style Fusion" is neither refused nor has
// its value taken for a stray argument. Qt accepts each with one dash or two.
struct QtOption {
    const char* name;
    // Whether the parser takes the next argument as the value, so that "Fusion" in "-style Fusion"
    // is not refused as an unexpected argument.
    bool takesValue;
};
// Names without dashes: with single-dash words read as long options, "-style" and "--style" both
// match an entry.
constexpr QtOption QtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"testability", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
};

QString HelpText(const platform::TCommandLine& system)
{
    const QString help = system.slashQuestionIsHelp ? QStringLiteral("/?, -h, --help") : QStringLiteral("-h, --help");
    // The options as a table: each description starts in one column.
    const std::pair<QString, QString> options[] = {
        {help, QStringLiteral("Show this help and exit.")},
        {QStringLiteral("-v, --version"), QStringLiteral("Show the version and exit.")},
        {QStringLiteral("--usage"),
         QStringLiteral("Print the usage kept today, yesterday and this billing month, and exit.")},
        {QStringLiteral("--usage --json"), QStringLiteral("The same as JSON, for scripts and status bars.")},
        {QStringLiteral("--compact"), QStringLiteral("Start with the small totals window alone (as at log-in).")},
    };
    // Each option is padded to the longest plus two: "/?, -h, --help" and "--usage --json" have 14
    // characters, so every option takes 16 and, after the two-space indent, each description
    // starts at column 18.
    qsizetype width = 0;
    for (const auto& [option, what] : options)
        width = std::max(width, option.size());
    QString table;
    for (const auto& [option, what] : options)
        table += QStringLiteral("  ") + option.leftJustified(width + 2) + what + QLatin1Char('\n');
    QString text = QStringLiteral("Usage: %1 [options]\n"
                                  "Watches the traffic of every network interface of this machine: for each one, the\n"
                                  "bytes received and sent in the last second, the peak, the average and the total.\n"
                                  "\n"
                                  "Options:\n"
                                  "%2"
                                  "\n"
                                  "Qt's own options (-platform, -display, ...) are accepted as by every Qt program.\n")
                       .arg(QLatin1String(system.programName), table);
    if (system.manualPage != nullptr)
        text += QStringLiteral("See %1 for more.\n").arg(QLatin1String(system.manualPage));
    return text;
}

// The argument as typed for an option the parser reports by its bare name.
QString AsTyped(const QStringList& arguments, const QString& name)
{
    // Skips the program's name and stops at "--", after which nothing is an option. Each argument
    // loses its leading dashes and any "=value" before the comparison; the answer keeps the dashes
    // but drops the value, so "--colour=red" gives "--colour". When nothing matches, the bare name
    // is shown with two dashes.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != u"--"; ++i) {
        QString bare = arguments[i];
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (bare.section(u'=', 0, 0) == name)
            return arguments[i].section(u'=', 0, 0);
    }
    return QStringLiteral("--") + name;
}

TOutcome UsageFailure(const platform::TCommandLine& system, const QString& what)
{
    // Status 2, nothing on standard output, and one line that names the program and points to its
    // help.
    return {UsageError, {}, QStringLiteral("%1: %2; see '%1 --help'\n").arg(QLatin1String(system.programName), what)};
}

} // namespace

TOutcome Read(const QStringList& given, const platform::TCommandLine& system)
{
    QStringList arguments = given;
    // Only before "--": past it "/?" stays a positional argument and is refused as unexpected.
    if (system.slashQuestionIsHelp)
        for (qsizetype i = 1; i < arguments.size() && arguments[i] != u"--"; ++i)
            if (arguments[i] == u"/?")
                arguments[i] = QStringLiteral("--help");

    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform"), not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Descriptions stay empty because the help text comes from HelpText, never from the parser.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QCommandLineOption usage(QStringLiteral("usage"), {});
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption compact(QStringLiteral("compact"), {});
    for (const QCommandLineOption* option : {&help, &version, &usage, &json, &compact})
        parser.addOption(*option);
    // Hidden from any help the parser would make, these let parsing accept Qt's options and take
    // their values.
    for (const QtOption& option : QtOptions) {
        QCommandLineOption qt(QString::fromLatin1(option.name), {},
                              option.takesValue ? QStringLiteral("value") : QString());
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    // Of several unknown options only the first is named, as the user typed it. Any other failure
    // keeps the parser's wording, without its final full stop and with a small first letter, so
    // that it reads on after "program: ".
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return UsageFailure(system, QStringLiteral("unknown option '%1'").arg(AsTyped(arguments, unknown.first())));
        QString error = parser.errorText();
        if (error.endsWith(u'.'))
            error.chop(1);
        if (!error.isEmpty())
            error[0] = error[0].toLower();
        return UsageFailure(system, error);
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageFailure(system,
                            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // Help is checked before version and before the "--json" rule, so "--help --json" or "-h -v"
    // prints the help with status 0.
    if (parser.isSet(help))
        return {0, HelpText(system), {}};
    if (parser.isSet(version))
        return {0, QStringLiteral("webmonitor %1\n").arg(QLatin1String(ProductVersion)), {}};
    if (parser.isSet(json) && !parser.isSet(usage))
        return UsageFailure(system, QStringLiteral("'--json' goes with '--usage'"));
    TOutcome outcome;
    outcome.usage = parser.isSet(usage);
    outcome.json = parser.isSet(json);
    outcome.compact = parser.isSet(compact);
    return outcome;
}

std::optional<int> Handle(int argc, char** argv, bool& compact)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TOutcome outcome = Read(arguments);
    compact = outcome.compact;
    // A help, version or error answer from Read wins over "--usage". The report is read from the
    // store without an application object, using a clock of its own, and its own status is
    // returned.
    if (outcome.usage && !outcome.exitCode) {
        // Read from the store as it stands, without a display.
        const TSystemUsageClock clock;
        std::string nowhere;
        const std::filesystem::path file = UsageStoreFile(&nowhere);
        const TUsageReport report = UsageReport(file, nowhere, clock, outcome.json);
        platform::Answer(report.Output, report.Error);
        return report.ExitCode;
    }
    // An outcome without an exit code lets the program go on to start.
    platform::Answer(outcome.standardOutput, outcome.standardError);
    return outcome.exitCode;
}

} // namespace commandline
