#pragma once
// The program's own command line, read before anything that needs a display: --help and
// --version answer and end the program, an option neither the program nor Qt knows ends
// it with status 2, and Qt's options are left in argv for the application object.

#include "app/Platform.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace commandline {

inline constexpr int UsageError = 2;

struct TOutcome {
    std::optional<int> exitCode; // set when the program ends here
    QString standardOutput;
    QString standardError;
    bool usage = false; // the usage kept is to be printed (as JSON where `json`)
    bool json = false;
    bool compact = false; // start with the small totals window alone
};

// `arguments` as main gets them, the program's name first; `system` says how the program
// is named, whether a manual page is there to point at, and whether "/?" asks for help.
TOutcome Read(const QStringList& arguments, const platform::TCommandLine& system = platform::CommandLine());

// Reads argv and says what there is to say where the user reads it (platform::Answer), the
// usage kept included; an exit code when the program ends here. `compact`: the program is to
// start with the small window alone.
std::optional<int> Handle(int argc, char** argv, bool& compact);

} // namespace commandline
