#pragma once
// What the Usage page asks of the application shell, which owns the meter and the store:
// the store to read, the switch, the settings kept in the store, and the desktop's start
// entry. The page reads; the shell writes and says when something changed.

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class TUsageClock;
class TUsageMeter;
class TUsageStore;

class TUsageKeeping : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The store's file, whether or not it exists.
    virtual QString StoreFile() const = 0;
    // The open store, or none while usage is not kept.
    virtual const TUsageStore* Store() const = 0;
    // Amounts counted but not yet in the store, so that views show them too.
    virtual const TUsageMeter& Meter() const = 0;
    virtual const TUsageClock& Clock() const = 0;
    // The identity of the interface of that index in the latest good read; empty if none.
    virtual std::string IdentityOf(std::uint32_t index) const = 0;

    // The user's switch: on makes the store, off deletes it. False when that failed, and
    // Problem() says why.
    virtual bool SetKeeping(bool on) = 0;
    virtual bool SetMonthStartDay(std::uint32_t day) = 0;
    virtual bool SetMonthlyLimit(std::optional<std::uint64_t> bytes) = 0;
    // The daily table as CSV, with what is pending written first; false and why on failure.
    virtual bool ExportCsv(const QString& file, QString& error) = 0;

    // What the user must know about the store: why it is read-only or closed, or why the
    // last write failed; empty while all is well.
    virtual QString Problem() const = 0;
    // The line for the main window's status: the problem, else the last limit notice.
    virtual QString StatusLine() const = 0;

    // The desktop's entry that starts the program at log-in: the entry itself is the setting.
    virtual bool StartsWithDesktop() const = 0;
    virtual bool SetStartWithDesktop(bool on, QString& error) = 0;

Q_SIGNALS:
    // The store changed: a flush, a setting, keeping turned on or off.
    void Changed();
    // StatusLine() changed.
    void StatusChanged();
};
