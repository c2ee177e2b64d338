#pragma once
// What the usage store needs of the operating system: one source per system.

#include "usage/UsageDate.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The local calendar date of `when` (localtime_r / localtime_s); none if the C library
// cannot convert it.
std::optional<TDate> LocalDateOf(std::time_t when);
// The start of the local clock hour holding `when`: a 23- or 25-hour day has as many, and a
// zone half an hour off UTC starts its hours at the half hour. None if it cannot convert.
std::optional<std::time_t> LocalHourStartOf(std::time_t when);

// The running boot: what tells it from every other boot of the machine (Linux: the kernel's
// boot id; Windows: the moment it began, from the system's uptime), and the time since it
// began, suspend included. None where the system cannot tell.
struct TBoot {
    std::string Id;
    std::uint64_t UptimeMs = 0;
    bool operator==(const TBoot&) const = default;
};
std::optional<TBoot> CurrentBoot();
// Whether a boot the store kept, with the uptime of its reading, is the running one.
bool SameBoot(const TBoot& kept, const TBoot& now);

// The user's own folder for a program's data (Linux: $XDG_DATA_HOME, else ~/.local/share;
// Windows: %LOCALAPPDATA%). Where there is none (no home, or only a relative one, which the
// XDG rules say to ignore), Path is empty and Missing says why.
struct TDataFolder {
    std::filesystem::path Path;
    std::string Missing;
};
TDataFolder UserDataFolder();

// Whether a system error code (errno, GetLastError) says the disk is full.
bool IsDiskFull(int systemError);

// Whether the user made a folder read-only (by its permission bits, so even for an
// administrator). Windows' read-only attribute on a folder means no such thing.
bool FolderIsReadOnly(const std::filesystem::path& folder);

// An exclusive lock on a file, held by this object until it is destroyed, that SQLite's
// own locking never touches; a second holder in this or any other process is refused.
class TFileLock {
public:
    enum class TResult { Locked, HeldElsewhere, Failed };
    static std::unique_ptr<TFileLock> TryLock(const std::filesystem::path& file, TResult& result, std::string& error);
    virtual ~TFileLock() = default;
};
