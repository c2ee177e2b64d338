#pragma once
// The shell's keeping of daily usage: the meter hears every poll, the store takes the
// meter's amounts at most once a flush interval and at exit, and the limit warnings are
// told once each. Until the store exists nothing is written anywhere.

#include "traffic/TrafficPoll.h"
#include "ui/UsageKeeping.h"
#include "usage/UsageClock.h"
#include "usage/UsageMeter.h"
#include "usage/UsageStore.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The store's file: usage.sqlite in the folder named after the executable, "webmonitor",
// in the user's data folder (~/.local/share, $XDG_DATA_HOME; %LOCALAPPDATA% on Windows).
// The application's own name holds a '|', which no Windows file name may.
QString UsageStoreFile();

// 60 s, or WEBMONITOR_USAGE_FLUSH_MS for tests: a positive whole number up to 60000.
std::chrono::milliseconds UsageFlushInterval();

std::filesystem::path PathOf(const QString& file);
QString TextOf(const std::filesystem::path& path);

class TUsageKeeper final : public TUsageKeeping {
    Q_OBJECT

public:
    // Opens the store if its file exists; subscribes to every poll of `poll`, which must
    // outlive the keeper's polls (the window's poll stops with the window).
    TUsageKeeper(QString storeFile, TTrafficPoll& poll, QObject* parent = nullptr);
    // Flushes what is pending.
    ~TUsageKeeper() override;

    // Writes the pending amounts now, if there are any and the store is kept.
    void Flush();
    const QTimer& FlushTimer() const { return m_flushTimer; }

    QString StoreFile() const override { return m_file; }
    const TUsageStore* Store() const override { return m_store.get(); }
    const TUsageMeter& Meter() const override { return *m_meter; }
    const TUsageClock& Clock() const override { return m_clock; }
    std::string IdentityOf(std::uint32_t index) const override;

    bool SetKeeping(bool on) override;
    bool SetMonthStartDay(std::uint32_t day) override;
    bool SetMonthlyLimit(std::optional<std::uint64_t> bytes) override;
    bool ExportCsv(const QString& file, QString& error) override;

    QString Problem() const override { return m_problem; }
    QString StatusLine() const override { return m_problem.isEmpty() ? m_notice : m_problem; }

    bool StartsWithDesktop() const override;
    bool SetStartWithDesktop(bool on, QString& error) override;

Q_SIGNALS:
    // A limit warning, told once: on the status line and, where the desktop has them, as
    // a desktop notification.
    void LimitTold(const QString& text);

private:
    void Polled(const TPollReport& report);
    // The month's use against the limit: a warning newly due is told once.
    void CheckLimit();
    void SetProblem(const QString& problem);
    void SetNotice(const QString& notice);
    // The store's standing state: why it is read-only or closed; empty while it writes.
    QString StoreStatus() const;

    QString m_file;
    TSystemUsageClock m_clock;
    // Made afresh whenever keeping is turned on, so bytes moved while it was off are not counted.
    std::unique_ptr<TUsageMeter> m_meter;
    std::unique_ptr<TUsageStore> m_store;
    QTimer m_flushTimer;
    QString m_problem;
    QString m_notice;
    std::vector<TUsageRow> m_rows;
    // Each index's identity and what it was made from, so that a poll makes it again only
    // when those changed: most of a kept poll's cost was making the same texts anew.
    struct TKnownRow {
        // The fields they are made from: name, permanent address, GUID, description.
        std::string Name;
        TPhysAddr PermAddr{};
        std::uint32_t PermAddrLen = 0;
        TGuid Guid{};
        std::string RawDescription;
        std::string Identity;
        std::string Description;
    };
    std::unordered_map<std::uint32_t, TKnownRow> m_known;
};
