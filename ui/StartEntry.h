#pragma once
// The desktop's entry that starts a program when the user logs in, as the Usage page shows
// and sets it: the entry itself is the setting. The shell gives the page the system's.

#include <QString>

// What the entry starts at log-in. Another copy of the program in another folder may have
// made it, and an entry the desktop's launchers cannot read starts nothing.
struct TStartState {
    enum TKind {
        None,         // no entry
        ThisProgram,  // it starts this very program
        OtherProgram, // it starts `program`, another program or another copy of this one
        Unusable,     // it starts nothing: `program` says what it names, `why` why that fails
    };
    TKind kind = None;
    QString program; // as the user finds it on disk, in the system's separators
    QString why;
};

class TStartEntry {
public:
    virtual ~TStartEntry() = default;
    virtual TStartState State() const = 0;
    // Makes the entry start this program, or removes it; false and why when that failed.
    virtual bool Set(bool on, QString& error) = 0;
};
