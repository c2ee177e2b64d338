#pragma once
// A usage clock the test sets: the time it says, and UTC dates unless the test asks for
// the C library's local dates (to run them under a TZ of its choice).

#include "usage/UsageClock.h"
#include "usage/UsageMeter.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

// Amounts in a failed comparison read as amounts.
inline void PrintTo(const TUsageAmount& amount, std::ostream* out)
{
    *out << "{in " << amount.In << ", out " << amount.Out << "}";
}

class TFakeUsageClock final : public TUsageClock {
public:
    std::chrono::system_clock::time_point Time{};
    std::chrono::steady_clock::time_point SteadyTime{};
    bool UseLocalTime = false;
    // The running boot; its uptime moves with Advance.
    std::optional<TBoot> Running = TBoot{"boot-1", 60'000};

    std::chrono::system_clock::time_point Now() const override { return Time; }
    TDate LocalDate(std::chrono::system_clock::time_point when) const override
    {
        if (UseLocalTime)
            return TSystemUsageClock{}.LocalDate(when);
        return TDate{std::chrono::floor<std::chrono::days>(when)};
    }

    // Sets the time to a UTC date and time.
    void SetUtc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0)
    {
        using namespace std::chrono;
        Time = sys_days{year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}} +
               hours{hour} + minutes{minute} + seconds{second};
    }
    std::chrono::sys_seconds HourStart(std::chrono::system_clock::time_point when) const override
    {
        if (UseLocalTime)
            return TSystemUsageClock{}.HourStart(when);
        return std::chrono::floor<std::chrono::hours>(when);
    }
    std::chrono::sys_seconds DayStart(TDate date) const override
    {
        if (UseLocalTime)
            return TSystemUsageClock{}.DayStart(date);
        return std::chrono::sys_days{date};
    }
    std::chrono::steady_clock::time_point Steady() const override { return SteadyTime; }
    std::optional<TBoot> Boot() const override { return Running; }
    bool IsThisBoot(const TBoot& kept) const override
    {
        return Running && kept.Id == Running->Id && Running->UptimeMs >= kept.UptimeMs;
    }
    // Every clock moves on.
    void Advance(std::chrono::seconds by)
    {
        Time += by;
        SteadyTime += by;
        if (Running)
            Running->UptimeMs += static_cast<std::uint64_t>(std::chrono::milliseconds(by).count());
    }
    // The machine restarted `after` later: a new boot, up for `up`.
    void Reboot(const std::string& id, std::chrono::seconds after, std::chrono::seconds up)
    {
        Time += after;
        SteadyTime += after;
        Running = TBoot{id, static_cast<std::uint64_t>(std::chrono::milliseconds(up).count())};
    }
};
