/*
 * Keeps the traffic record of one interface. The constructor takes the row's counters as
 * baselines. Update turns later readings into per-interval amounts, totals, peaks and averages,
 * and writes one entry for each interval into fixed rings that are read back oldest first. Freeze,
 * Unfreeze and MarkDisconnected switch Running and Connected, which makes Update log frozen or
 * disconnected entries instead of counting. The free formatters print bytes in 1024-based units
 * and bit rates in 1000-based units, always with two decimals and the separators of the global
 * FormatSettings.
 */
#include "traffic/TrafficUnit.h"

#include "ifstats/IPHelper.h"
#include "traffic/CounterDelta.h"

#include <algorithm>
#include <cstdio>
#include <utility>

// Used by every formatter overload that is not given settings of its own.
TFormatSettings FormatSettings;

namespace {

struct TUnitRow {
    std::uint64_t from; // first value shown in this unit
    std::uint64_t divisor;
    const char* unit;
};

// RowFor depends on `from` rising from row to row.
constexpr TUnitRow ByteRows[] = {
    {0, 1, " B"},
    {std::uint64_t{1} << 10, std::uint64_t{1} << 10, " KB"},
    {std::uint64_t{1} << 20, std::uint64_t{1} << 20, " MB"},
    {std::uint64_t{1} << 30, std::uint64_t{1} << 30, " GB"},
    {std::uint64_t{1} << 40, std::uint64_t{1} << 40, " TB"},
};

constexpr TUnitRow RateRows[] = {
    {0, 1, " bps"},
    {1'000, 1'000, " Kbps"},
    {1'000'000, 1'000'000, " Mbps"},
    {1'000'000'000, 1'000'000'000, " Gbps"},
    {1'000'000'000'000, 1'000'000'000'000, " Tbps"},
};

// Integer rounding, half away from zero: a double cannot hold 1.005 exactly.
// Cannot overflow: q * 100 and 2 * r * 100 stay below 2^64 for every byte count below 2^63.
std::string FormatInUnit(std::uint64_t value, const TUnitRow& row, const TFormatSettings& settings)
{
    const std::uint64_t d = row.divisor;
    const std::uint64_t q = value / d;
    const std::uint64_t r = value % d;
    // Rounds to hundredths of the unit. For 1536 bytes in KB: d=1024, q=1, r=512, and
    // (102400+1024)/2048 = 50, which gives 150, so the text is 1.50 KB.
    const std::uint64_t hundredths = q * 100 + (2 * r * 100 + d) / (2 * d);

    const std::string digits = std::to_string(hundredths / 100);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit with a multiple of three digits after it: "1234"
        // becomes 1, separator, 234.
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += settings.ThousandSeparator;
        text += digits[i];
    }
    const auto fraction = static_cast<unsigned>(hundredths % 100);
    text += settings.DecimalSeparator;
    // The fraction is always written as two digits, so 5 hundredths becomes "05".
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    text += row.unit;
    return text;
}

template <std::size_t N>
const TUnitRow& RowFor(std::uint64_t value, const TUnitRow (&rows)[N])
{
    // Picks the last row whose `from` is at or below the value: 1023 stays in B, and 1024 moves to
    // KB.
    const TUnitRow* row = &rows[0];
    for (const TUnitRow& r : rows)
        if (value >= r.from)
            row = &r;
    return *row;
}

template <std::size_t N>
std::string FormatScaled(std::uint64_t value, const TUnitRow (&rows)[N], const TFormatSettings& settings)
{
    return FormatInUnit(value, RowFor(value, rows), settings);
}

TMibIPAddrArray ReadAddressTable()
{
    TMibIPAddrArray rows;
    GetIpAddrTableRows(rows);
    return rows;
}

} // namespace

// Reads the address table itself, then delegates to the constructor that takes one.
TTraffic::TTraffic(const MIB_IFROW& row, TTrafficEvent OnCreated)
    : TTraffic(row, ReadAddressTable(), std::move(OnCreated))
{
}

TTraffic::TTraffic(const MIB_IFROW& row, const TMibIPAddrArray& addresses, TTrafficEvent OnCreated)
{
    Running = true;
    Connected = true;
    InterfaceIndex = row.dwIndex;
    IpAddress = AddressText(addresses, row.dwIndex);
    // Clamped first: a huge length must not turn negative on its way to an int32.
    const auto physLength = std::min<std::uint32_t>(row.dwPhysAddrLen, MAXLEN_PHYSADDR);
    MacAddress = MacAddrToStr(row.bPhysAddr, static_cast<std::int32_t>(physLength));
    AssignDescription(Description, row);
    // The counters become the baselines, so the first Update counts only what has moved since this
    // row was read.
    PrevInOctets = row.dwInOctets;
    PrevOutOctets = row.dwOutOctets;
    StartedAt = std::chrono::system_clock::now();
    Speed = row.dwSpeed;
    // Any width other than 32 counts as 64, which decides how CounterDelta treats a lower reading.
    CounterBits = row.dwCounterBits == 32 ? 32 : 64;
    // Runs last, once every field has been set.
    if (OnCreated)
        OnCreated(this);
}

std::string TTraffic::AddressText(const TMibIPAddrArray& addresses, std::uint32_t index)
{
    const auto match = std::find_if(addresses.begin(), addresses.end(),
                                    [index](const MIB_IPADDRROW& r) { return r.dwIndex == index; });
    // The first address row listed under the index wins; with no row for it, the text is
    // NoAddress.
    return match == addresses.end() ? NoAddress : IpAddrToStr(match->dwAddr);
}

namespace {

// One direction of an update over `intervals` polls: each interval's amount, total, traffic
// ticks, peak and average, as `intervals` updates of the spread amounts would leave them.
TTraffic::TSpread CountDirection(std::uint64_t reading, std::uint32_t bits, std::uint32_t intervals,
                                 std::uint64_t& previous, std::uint64_t& perSec, std::uint64_t& total,
                                 std::uint32_t& trafficTicks, std::uint64_t& peak, std::uint64_t& average)
{
    const std::uint64_t moved = CounterDelta(previous, reading, bits);
    // The amount moved is split evenly over the intervals: 10 bytes over 3 intervals gives each 3
    // and extra 1.
    const TTraffic::TSpread spread{moved / intervals, moved % intervals};
    // The latest interval is never among the first `extra`, which are fewer than all.
    perSec = spread.each;
    total += moved;
    // When each is nonzero, every interval carried traffic; otherwise only the `extra` ones did.
    // Moving 2 bytes over 3 intervals adds 2 ticks.
    trafficTicks += spread.each != 0 ? intervals : static_cast<std::uint32_t>(spread.extra);
    // The busiest interval holds each, plus one byte when there is any remainder.
    peak = std::max(peak, spread.each + (spread.extra != 0 ? 1 : 0));
    // An average over the intervals that carried traffic: idle ones change nothing.
    if (trafficTicks != 0)
        average = total / trafficTicks;
    // The next delta is taken from this reading.
    previous = reading;
    return spread;
}

} // namespace

void TTraffic::Update(std::uint64_t inOctets, std::uint64_t outOctets, std::uint64_t speed, std::uint32_t intervals)
{
    // Zero becomes 1, so the spread never divides by zero.
    intervals = std::max<std::uint32_t>(intervals, 1);
    // Ticks are counted whether or not the record is running.
    ActiveTicks += intervals;
    // A stopped record leaves its baselines and totals alone, and logs only the kind of poll it
    // was.
    if (!Running) {
        Remember(Connected ? TPollState::Frozen : TPollState::Disconnected, intervals, {}, {});
        return;
    }
    Speed = speed;
    const TSpread in = CountDirection(inOctets, CounterBits, intervals, PrevInOctets, InPerSec, TotalIn, InTrafficTicks,
                                      PeakInPerSec, AvgInPerSec);
    const TSpread out = CountDirection(outOctets, CounterBits, intervals, PrevOutOctets, OutPerSec, TotalOut,
                                       OutTrafficTicks, PeakOutPerSec, AvgOutPerSec);
    Remember(TPollState::Counted, intervals, in, out);
}

void TTraffic::Remember(TPollState state, std::uint32_t intervals, TSpread in, TSpread out)
{
    const bool counted = state == TPollState::Counted;
    // Only the newest RecentPolls intervals can stay in the ring.
    const std::uint32_t first = intervals > RecentPolls ? intervals - static_cast<std::uint32_t>(RecentPolls) : 0;
    for (std::uint32_t i = first; i < intervals; ++i) {
        m_recentIn[m_recentNext] = counted ? in.each + (i < in.extra ? 1 : 0) : 0;
        m_recentOut[m_recentNext] = counted ? out.each + (i < out.extra ? 1 : 0) : 0;
        m_recentState[m_recentNext] = state;
        m_recentNext = (m_recentNext + 1) % RecentPolls;
        m_recentCount = std::min(m_recentCount + 1, RecentPolls);
    }
}

template <class T>
std::vector<T> TTraffic::Oldest(const std::array<T, RecentPolls>& ring) const
{
    std::vector<T> ordered;
    ordered.reserve(m_recentCount);
    // Steps back m_recentCount slots from the next write position, adding RecentPolls first so the
    // index never goes below zero.
    const std::size_t first = (m_recentNext + RecentPolls - m_recentCount) % RecentPolls;
    for (std::size_t i = 0; i < m_recentCount; ++i)
        ordered.push_back(ring[(first + i) % RecentPolls]);
    return ordered;
}

std::vector<std::uint64_t> TTraffic::RecentIn() const
{
    return Oldest(m_recentIn);
}

std::vector<std::uint64_t> TTraffic::RecentOut() const
{
    return Oldest(m_recentOut);
}

std::vector<TPollState> TTraffic::RecentCounted() const
{
    return Oldest(m_recentState);
}

// Baselines stay, so the next update counts only what arrived since the last reading.
void TTraffic::ClearCounters()
{
    // PrevInOctets and PrevOutOctets are left as they are.
    StartedAt = std::chrono::system_clock::now();
    ActiveTicks = 0;
    InTrafficTicks = 0;
    OutTrafficTicks = 0;
    TotalIn = 0;
    TotalOut = 0;
    InPerSec = 0;
    OutPerSec = 0;
    PeakInPerSec = 0;
    PeakOutPerSec = 0;
    m_recentNext = 0;
    m_recentCount = 0;
}

void TTraffic::Freeze()
{
    Running = false;
    if (OnFreeze)
        OnFreeze(this);
}

void TTraffic::Unfreeze()
{
    Running = true;
    if (OnUnfreeze)
        OnUnfreeze(this);
}

// Called once for each poll that does not find the interface, so it takes that poll's entry.
void TTraffic::MarkDisconnected()
{
    Connected = false;
    // Running is cleared as well, so every later Update logs the poll as Disconnected rather than
    // Frozen.
    Running = false;
    Remember(TPollState::Disconnected, 1, {}, {});
}

std::string TTraffic::GetStatusText() const
{
    return std::string(Connected ? "Connected" : "Not connected") + (Running ? ", Running" : ", Not running");
}

std::string TTraffic::ShortStatusText(bool connected, bool running)
{
    // A record that is not connected reads "Not connected", whether running or not.
    return !connected ? "Not connected" : running ? "Running" : "Not running";
}

std::string TTraffic::GetActiveForText() const
{
    char text[32];
    // ActiveTicks is printed as hours, minutes and seconds; hours past 99 simply take more digits.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(ActiveTicks / 3600),
                  static_cast<unsigned>(ActiveTicks % 3600 / 60), static_cast<unsigned>(ActiveTicks % 60));
    return text;
}

std::string BytesToStr(std::uint64_t bytes)
{
    return BytesToStr(bytes, FormatSettings);
}

std::string BytesToStr(std::uint64_t bytes, const TFormatSettings& settings)
{
    return FormatScaled(bytes, ByteRows, settings);
}

std::string BytesToStrInUnitOf(std::uint64_t bytes, std::uint64_t reference)
{
    return BytesToStrInUnitOf(bytes, reference, FormatSettings);
}

// Never in a unit below the amount's own, where its count could pass FormatInUnit's bounds.
std::string BytesToStrInUnitOf(std::uint64_t bytes, std::uint64_t reference, const TFormatSettings& settings)
{
    // The unit comes from the larger of the two values. 512 bytes against a 2 MiB reference prints
    // as 0.00 MB.
    return FormatInUnit(bytes, RowFor(std::max(bytes, reference), ByteRows), settings);
}

std::string BytesToStrInUnit(std::uint64_t bytes, std::uint64_t unitBytes, const char* unit)
{
    const std::string name = std::string(" ") + unit;
    // A unit of 0 is taken as 1 byte so FormatInUnit never divides by zero; `name` lives until
    // that call returns.
    return FormatInUnit(bytes, TUnitRow{0, unitBytes == 0 ? 1 : unitBytes, name.c_str()}, FormatSettings);
}

std::string BitsPerSecToStr(std::uint64_t bitsPerSec)
{
    return BitsPerSecToStr(bitsPerSec, FormatSettings);
}

std::string BitsPerSecToStr(std::uint64_t bitsPerSec, const TFormatSettings& settings)
{
    return FormatScaled(bitsPerSec, RateRows, settings);
}

// Bytes of code 0 to 32 at either end; interior bytes stay as the driver gave them.
void AssignDescription(std::string& description, const MIB_IFROW& row)
{
    // dwDescrLen counts a terminator, so one is taken off and the result is capped at
    // MAXLEN_IFDESCR; a length of 0 or 1 gives an empty description.
    const std::size_t length = row.dwDescrLen <= 1 ? 0 : std::min<std::size_t>(row.dwDescrLen - 1, MAXLEN_IFDESCR);
    const std::uint8_t* first = row.bDescr;
    const std::uint8_t* last = row.bDescr + length;
    while (first != last && *first <= 32)
        ++first;
    while (last != first && *(last - 1) <= 32)
        --last;
    description.assign(first, last);
}
