#pragma once
// The desktop's entry that starts the program when the user logs in, as the Usage page shows
// and sets it: the entry itself is the setting. The shell gives the page the system's.

#include <QString>

class TStartEntry {
public:
    virtual ~TStartEntry() = default;
    virtual bool Exists() const = 0;
    // Makes the entry start this program, or removes it; false and why when that failed.
    virtual bool Set(bool on, QString& error) = 0;
};
