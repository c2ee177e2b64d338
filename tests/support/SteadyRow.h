#pragma once
// For tests against a real kernel: one interface's row once its counters have settled.

#include "ifstats/IPHLPAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace steady {

// Reads (`read()` gives the rows) until two in a row agree on the counters of the row
// `find(rows)` picks: a link just brought up may still be settling. `what` names it in a failure.
template <class Read, class Find>
MIB_IFROW SteadyRow(Read read, Find find, const std::string& what)
{
    MIB_IFROW last{};
    for (int i = 0; i < 50; ++i) {
        const TMIBIfArray rows = read();
        const MIB_IFROW* row = find(rows);
        if (row == nullptr) {
            ADD_FAILURE() << what << " not in the table";
            return last;
        }
        if (i > 0 && row->dwInOctets == last.dwInOctets && row->dwOutOctets == last.dwOutOctets)
            return *row;
        last = *row;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

} // namespace steady
