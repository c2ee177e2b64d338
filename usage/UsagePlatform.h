#pragma once
// What the usage store needs of the operating system: one source per system.

#include "usage/UsageDate.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The local calendar date of `when` (localtime_r / localtime_s); none if the C library
// cannot convert it.
std::optional<TDate> LocalDateOf(std::time_t when);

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
