#pragma once
// The platform's two table calls played from a script, for tests and benchmarks: rows
// served through the real two-call contract, answers forced at either call, a table
// that grows between the calls, a tampered entry count or size, a throw. One lives at
// a time; it binds the calls when made and binds the platform's own again when it goes.

#include "ifstats/IPHLPAPI.h"

#include <cassert>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

template <class Table>
struct TableScript {
    using Row = TableRow<Table>;
    std::vector<Row> rows;
    std::optional<std::vector<Row>> rowsAfterSizeCall;   // the table grows between the calls
    std::optional<std::uint32_t> sizeAnswer, fillAnswer; // in place of the table's own answer
    std::optional<std::uint32_t> countWritten;           // replaces a filled entry count
    std::optional<std::uint32_t> sizeReported;           // replaces the size the size call writes
    bool changedWhileRead = false;                       // a good fill answers ERROR_TABLE_CHANGED
    std::string throws;                                  // every call throws this, when set
    std::function<void()> onCall;                        // runs first in every call
    std::vector<bool> orders;                            // each call's order flag, in turn

    std::uint32_t Call(Table* table, std::uint32_t* size, bool order)
    {
        orders.push_back(order);
        if (onCall)
            onCall();
        if (!throws.empty())
            throw std::runtime_error(throws);
        const bool sizeCall = table == nullptr;
        if (sizeCall && sizeAnswer)
            return *sizeAnswer;
        if (!sizeCall && fillAnswer)
            return *fillAnswer;
        if (!sizeCall && rowsAfterSizeCall)
            rows = *rowsAfterSizeCall;
        const std::uint32_t result = WriteTable(table, size, rows);
        if (sizeCall && sizeReported)
            *size = *sizeReported;
        if (result == NO_ERROR && countWritten)
            std::memcpy(table, &*countWritten, sizeof *countWritten);
        return result == NO_ERROR && changedWhileRead ? ERROR_TABLE_CHANGED : result;
    }
};

class Platform {
public:
    Platform()
    {
        assert(Active() == nullptr);
        Active() = this;
        GetIfTable = [](MIB_IFTABLE* table, std::uint32_t* size, bool order) {
            return Active()->links.Call(table, size, order);
        };
        GetIpAddrTable = [](MIB_IPADDRTABLE* table, std::uint32_t* size, bool order) {
            return Active()->addresses.Call(table, size, order);
        };
    }
    ~Platform()
    {
        GetIfTable = &PlatformGetIfTable;
        GetIpAddrTable = &PlatformGetIpAddrTable;
        Active() = nullptr;
    }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    TableScript<MIB_IFTABLE> links;
    TableScript<MIB_IPADDRTABLE> addresses;

private:
    static Platform*& Active()
    {
        static Platform* active = nullptr;
        return active;
    }
};

} // namespace fake
