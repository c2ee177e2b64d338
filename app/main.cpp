// Starts the monitor and runs until its main window is closed.

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Platform.h"
#include "app/PlatformPlugins.h"
#include "app/StartUp.h"
#include "traffic/TrafficUnit.h"
#include "ui/LocaleTexts.h"

int main(int argc, char* argv[])
{
    // --help, --version, --usage and a mistyped option are answered without a display.
    bool compact = false;
    if (const auto done = commandline::Handle(argc, argv, compact))
        return *done;
    if (const auto missing = platformplugins::CheckRequested(argc, argv))
        return *missing;
    if (const auto noDisplay = platform::ChooseDisplay(argc, argv))
        return *noDisplay;
    platformplugins::TStartGuard guard(platformplugins::Requested(argc, argv).value);
    const std::vector<const char*> asked = platform::AskQt(argc, argv);
    TApplication Application(argc, argv);
    for (const char* name : asked)
        qunsetenv(name);
    if (const auto failed = guard.Finish())
        return *failed;
    FormatSettings = FormatSettingsFrom(QLocale::system());
    StartUp(Application);
    return Application.Run(compact);
}
