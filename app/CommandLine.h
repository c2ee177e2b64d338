#pragma once
// The program's own command line, read before anything that needs a display: --help and
// --version answer and end the program, an option neither the program nor Qt knows ends
// it with status 2, and Qt's options are left in argv for the application object.

#include <QString>
#include <QStringList>

#include <optional>

namespace commandline {

inline constexpr int UsageError = 2;

struct TOutcome {
    std::optional<int> exitCode; // set when the program ends here
    QString standardOutput;
    QString standardError;
};

// `arguments` as main gets them, the program's name first.
TOutcome Read(const QStringList& arguments);

// Reads argv and prints what there is to say; an exit code when the program ends here.
std::optional<int> Handle(int argc, char** argv);

} // namespace commandline
