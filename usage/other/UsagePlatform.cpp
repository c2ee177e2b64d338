// Systems without an interface backend: local dates from the C library alone, and no
// writer's lock, so a store is only ever shown.

#include "usage/UsagePlatform.h"

#include <cerrno>

#include <cstdlib>

std::optional<TDate> LocalDateOf(std::time_t when)
{
    // std::localtime hands back a pointer to a static object that a later localtime call may
    // overwrite, so its fields are read here at once.
    const std::tm* local = std::localtime(&when);
    if (local == nullptr)
        return std::nullopt;
    return TDate{std::chrono::year{local->tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local->tm_mon + 1)},
                 std::chrono::day{static_cast<unsigned>(local->tm_mday)}};
}

bool FolderIsReadOnly(const std::filesystem::path&)
{
    return false;
}

std::unique_ptr<TFileLock> TFileLock::TryLock(const std::filesystem::path&, TResult& result, std::string& error)
{
    // Every call fails the same way and never reports HeldElsewhere, so no lock is ever taken.
    result = TResult::Failed;
    error = "this system has no lock the program knows";
    return nullptr;
}

std::optional<std::time_t> LocalHourStartOf(std::time_t when)
{
    std::tm* local = std::localtime(&when);
    if (local == nullptr)
        return std::nullopt;
    // Zeroing minutes and seconds keeps tm_isdst from localtime, so mktime uses the offset `when`
    // had: 14:37:05 becomes 14:00:00.
    local->tm_min = 0;
    local->tm_sec = 0;
    const std::time_t start = std::mktime(local);
    if (start == static_cast<std::time_t>(-1) || start > when)
        return std::nullopt;
    return start;
}

std::optional<TBoot> CurrentBoot()
{
    // No boot is ever known, and SameBoot below is false for any pair.
    return std::nullopt;
}

bool SameBoot(const TBoot&, const TBoot&)
{
    return false;
}

TDataFolder UserDataFolder()
{
    const char* home = std::getenv("HOME");
    // A relative HOME counts as unset. For example, HOME=/home/u gives /home/u/.local/share.
    if (home == nullptr || *home == '\0' || !std::filesystem::path(home).is_absolute())
        return {{}, "HOME names no absolute folder"};
    return {std::filesystem::path(home) / ".local" / "share", {}};
}

bool IsDiskFull(int systemError)
{
    // Only ENOSPC counts; a quota error does not.
    return systemError == ENOSPC;
}
