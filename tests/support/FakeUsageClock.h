#pragma once
// A usage clock the test sets: the time it says, and UTC dates unless the test asks for
// the C library's local dates (to run them under a TZ of its choice).

#include "usage/UsageClock.h"
#include "usage/UsageMeter.h"

#include <chrono>
#include <ostream>

// Amounts in a failed comparison read as amounts.
inline void PrintTo(const TUsageAmount& amount, std::ostream* out)
{
    *out << "{in " << amount.In << ", out " << amount.Out << "}";
}

class TFakeUsageClock final : public TUsageClock {
public:
    std::chrono::system_clock::time_point Time{};
    bool UseLocalTime = false;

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
    void Advance(std::chrono::seconds by) { Time += by; }
};
