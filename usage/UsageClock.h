#pragma once
// What the usage keeping reads of the system's time: the current time, the local calendar
// date and clock hour of a time point, a steady time that times the writes, and the running
// boot with its uptime. Tests inject their own.

#include "usage/UsageDate.h"
#include "usage/UsagePlatform.h"

#include <chrono>
#include <optional>

class TUsageClock {
public:
    virtual ~TUsageClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
    virtual TDate LocalDate(std::chrono::system_clock::time_point when) const = 0;
    // The start of the local clock hour holding `when`.
    virtual std::chrono::sys_seconds HourStart(std::chrono::system_clock::time_point when) const = 0;
    // The local midnight that begins `date`.
    virtual std::chrono::sys_seconds DayStart(TDate date) const = 0;
    // Never set back, whatever the wall clock does.
    virtual std::chrono::steady_clock::time_point Steady() const = 0;
    // None where the system cannot tell its boots apart.
    virtual std::optional<TBoot> Boot() const = 0;
    // Whether a boot the store kept, with the uptime of its reading, is the running one.
    virtual bool IsThisBoot(const TBoot& kept) const = 0;
};

// The system's clock and the C library's local time, so TZ is honoured.
class TSystemUsageClock final : public TUsageClock {
public:
    std::chrono::system_clock::time_point Now() const override;
    TDate LocalDate(std::chrono::system_clock::time_point when) const override;
    std::chrono::sys_seconds HourStart(std::chrono::system_clock::time_point when) const override;
    std::chrono::sys_seconds DayStart(TDate date) const override;
    std::chrono::steady_clock::time_point Steady() const override { return std::chrono::steady_clock::now(); }
    std::optional<TBoot> Boot() const override { return CurrentBoot(); }
    bool IsThisBoot(const TBoot& kept) const override;
};
