#pragma once
// The traffic record of one interface and the texts that render its values.
// Byte amounts, totals and speeds are 64-bit; tick counts stay 32-bit.

#include "ifstats/IPHLPAPI.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTraffic;

// How a poll left a record: it counted bytes, or only the tick (frozen, disconnected).
enum class TPollState : std::uint8_t { Counted, Frozen, Disconnected };

// An empty callback is skipped.
using TTrafficEvent = std::function<void(TTraffic*)>;

// Per-interface counters, fed once a poll with the interface's octet counters.
class TTraffic {
public:
    // Reads the IPv4 address table for the interface's address.
    TTraffic(const MIB_IFROW& row, TTrafficEvent OnCreated);
    // Takes the address from a table the caller has already read, so a poll that finds
    // many new interfaces reads the table once.
    TTraffic(const MIB_IFROW& row, const TMibIPAddrArray& addresses, TTrafficEvent OnCreated);

    // `intervals` is the number of polls the readings cover: 1, or more after reads that
    // failed. The bytes moved are spread evenly over them, the first `bytes mod intervals`
    // one byte more each, so the total takes every byte and the per-second amount, peak,
    // average and history see the rate they were moved at.
    void Update(std::uint64_t inOctets, std::uint64_t outOctets, std::uint64_t speed, std::uint32_t intervals = 1);
    // Bytes spread over intervals: `each` to every one, one more to each of the first `extra`.
    struct TSpread {
        std::uint64_t each = 0, extra = 0;
    };
    void ClearCounters();
    void Freeze();
    void Unfreeze();
    void MarkDisconnected();

    std::string GetStatusText() const;
    // The state where the whole text has no room: whether it is connected, and only then
    // whether it counts.
    std::string GetShortStatusText() const { return ShortStatusText(Connected, Running); }
    static std::string ShortStatusText(bool connected, bool running);
    std::string GetActiveForText() const;

    // The amounts of the last polls (at most RecentPolls, oldest first, since the record
    // was made or cleared), and how each poll left the record. A poll that did not
    // count has an amount of 0.
    static constexpr std::size_t RecentPolls = 300;
    std::vector<std::uint64_t> RecentIn() const;
    std::vector<std::uint64_t> RecentOut() const;
    std::vector<TPollState> RecentCounted() const;

    // The IpAddress of an interface without an IPv4 address.
    static constexpr char NoAddress[] = "Not found!";

    std::string IpAddress;
    std::string MacAddress;
    std::uint64_t InPerSec = 0;
    std::uint64_t TotalIn = 0;
    std::uint64_t PeakInPerSec = 0;
    std::uint32_t InterfaceIndex = 0;
    std::uint32_t InTrafficTicks = 0;
    std::uint32_t ActiveTicks = 0;
    std::uint64_t PrevInOctets = 0;
    std::string Description;
    std::uint64_t TotalOut = 0;
    std::uint64_t PeakOutPerSec = 0;
    std::uint64_t OutPerSec = 0;
    std::uint64_t PrevOutOctets = 0;
    std::uint32_t OutTrafficTicks = 0;
    std::uint64_t AvgInPerSec = 0;
    std::uint64_t AvgOutPerSec = 0;
    std::chrono::system_clock::time_point StartedAt{};
    bool Running = false;
    TTrafficEvent OnFreeze;
    TTrafficEvent OnUnfreeze;
    bool Connected = false;
    bool SeenInPoll = false;
    // The number of the poll that last found the interface, as its poll counts them.
    std::uint64_t LastSeenPoll = 0;
    std::uint64_t Speed = 0;
    // The width of the interface's octet counters, from its row (32 or 64).
    std::uint32_t CounterBits = 64;

private:
    static std::string AddressText(const TMibIPAddrArray& addresses, std::uint32_t index);
    void Remember(TPollState state, std::uint32_t intervals, TSpread in, TSpread out);
    template <class T>
    std::vector<T> Oldest(const std::array<T, RecentPolls>& ring) const;

    // Fixed memory, about 5 KB a record: the oldest entry is overwritten first.
    std::array<std::uint64_t, RecentPolls> m_recentIn{};
    std::array<std::uint64_t, RecentPolls> m_recentOut{};
    std::array<TPollState, RecentPolls> m_recentState{};
    std::size_t m_recentNext = 0;
    std::size_t m_recentCount = 0;
};

// The row's description as a record shows it, into `description` (its memory kept): blanks
// and control bytes at either end dropped.
void AssignDescription(std::string& description, const MIB_IFROW& row);

struct TFormatSettings {
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
};

// The user's separators; start-up fills them from the regional settings.
extern TFormatSettings FormatSettings;

std::string BytesToStr(std::uint64_t bytes);
std::string BytesToStr(std::uint64_t bytes, const TFormatSettings& settings);
// Bytes in the unit BytesToStr shows `reference` in (or in their own, if that is larger),
// so amounts on one scale read in one unit: 524,288 beside 2 MiB is "0.50 MB".
std::string BytesToStrInUnitOf(std::uint64_t bytes, std::uint64_t reference, const TFormatSettings& settings);
std::string BytesToStrInUnitOf(std::uint64_t bytes, std::uint64_t reference);
// Bytes in a unit of `unitBytes` bytes named `unit` ("MB"), as BytesToStr writes them:
// 566,900,000 in megabytes of 10^6 is "566.90 MB".
std::string BytesToStrInUnit(std::uint64_t bytes, std::uint64_t unitBytes, const char* unit);
std::string BitsPerSecToStr(std::uint64_t bitsPerSec);
std::string BitsPerSecToStr(std::uint64_t bitsPerSec, const TFormatSettings& settings);
