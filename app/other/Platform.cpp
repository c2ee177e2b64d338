// Systems whose windowing system needs no choosing: Qt's own defaults hold.

#include "app/Platform.h"

#include <cstdio>

namespace platform {

TCommandLine CommandLine()
{
    return {"webmonitor", "webmonitor(1)", false};
}

void Answer(const QString& standardOutput, const QString& standardError)
{
    std::fputs(standardOutput.toLocal8Bit().constData(), stdout);
    // Standard output is flushed before the error text is written, so where both reach one
    // terminal the output shows first.
    std::fflush(stdout);
    std::fputs(standardError.toLocal8Bit().constData(), stderr);
}

void Answer(const std::string& standardOutput, const std::string& standardError)
{
    Answer(QString::fromStdString(standardOutput), QString::fromStdString(standardError));
}

std::optional<int> ChooseDisplay(int, char**)
{
    // No value lets main go on to start Qt with its default windowing system.
    return std::nullopt;
}

std::vector<const char*> AskQt(int, char**)
{
    // An empty list leaves main nothing to unset once the application exists.
    return {};
}

void SettleIdentity() {}

void SettleFonts() {}

void SettleClass(QWidget&) {}

bool MarksTaskBarEntries()
{
    return false;
}

void MarkTaskBarEntry(QWindow&, bool) {}

QMargins HiddenFrame(QWindow&)
{
    // Zero on every side: no frame is taken to lie beyond Qt's own frame margins.
    return {};
}

} // namespace platform
