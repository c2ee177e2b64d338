/*
 * Counts this process's threads from a system-wide thread snapshot, keeping only entries whose
 * owner is the current process, and gives -1 when no snapshot can be taken.
 */
#include "ThreadCount.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

namespace native {

int ThreadCount()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

} // namespace native
