#pragma once
// The clock the usage meter reads: the current time, and the local calendar date of a
// time point. Tests inject their own.

#include "usage/UsageDate.h"

#include <chrono>

class TUsageClock {
public:
    virtual ~TUsageClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
    virtual TDate LocalDate(std::chrono::system_clock::time_point when) const = 0;
};

// The system's clock and the C library's local time, so TZ is honoured.
class TSystemUsageClock final : public TUsageClock {
public:
    std::chrono::system_clock::time_point Now() const override;
    TDate LocalDate(std::chrono::system_clock::time_point when) const override;
};
