#include "usage/UsagePlatform.h"

#include <cstdlib>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

std::optional<TDate> LocalDateOf(std::time_t when)
{
    // A zone changed while the program runs applies from the next poll on.
    tzset();
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return std::nullopt;
    return TDate{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                 std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

bool FolderIsReadOnly(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::perms perms = fs::status(folder, error).permissions();
    return !error &&
           (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none;
}

namespace {

// flock, not fcntl: SQLite takes POSIX record locks on the same file, and those are per
// process and vanish when any descriptor of the file closes; a flock belongs to this open
// file description only, is independent of SQLite's locks and is refused to a second open
// in this process as in any other.
class TFlockLock final : public TFileLock {
public:
    explicit TFlockLock(int fd) : m_fd(fd) {}
    ~TFlockLock() override { ::close(m_fd); }
    TFlockLock(const TFlockLock&) = delete;
    TFlockLock& operator=(const TFlockLock&) = delete;

private:
    int m_fd;
};

} // namespace

std::unique_ptr<TFileLock> TFileLock::TryLock(const std::filesystem::path& file, TResult& result, std::string& error)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result = TResult::Failed;
        error = std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        result = code == EWOULDBLOCK ? TResult::HeldElsewhere : TResult::Failed;
        error = std::strerror(code);
        return nullptr;
    }
    result = TResult::Locked;
    return std::make_unique<TFlockLock>(fd);
}

std::optional<std::time_t> LocalHourStartOf(std::time_t when)
{
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return std::nullopt;
    // The same offset as `when` had (tm_isdst kept): the second 02:00 of an autumn night
    // starts its own hour.
    local.tm_min = 0;
    local.tm_sec = 0;
    const std::time_t start = mktime(&local);
    if (start == static_cast<std::time_t>(-1) || start > when)
        return std::nullopt;
    return start;
}

std::optional<TBoot> CurrentBoot()
{
    // Read once: it is the running kernel's, whatever a later read would say.
    static const std::string id = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string text;
        std::getline(in, text);
        return text;
    }();
    timespec since{};
    if (id.empty() || clock_gettime(CLOCK_BOOTTIME, &since) != 0)
        return std::nullopt;
    return TBoot{id, static_cast<std::uint64_t>(since.tv_sec) * 1000 +
                         static_cast<std::uint64_t>(since.tv_nsec) / 1'000'000};
}

bool SameBoot(const TBoot& kept, const TBoot& now)
{
    return kept.Id == now.Id && now.UptimeMs >= kept.UptimeMs;
}

TDataFolder UserDataFolder()
{
    // The XDG base directory rules: a relative path is to be ignored, as if unset.
    const auto absolute = [](const char* name) -> std::filesystem::path {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            return {};
        std::filesystem::path path(value);
        return path.is_absolute() ? path : std::filesystem::path();
    };
    if (auto data = absolute("XDG_DATA_HOME"); !data.empty())
        return {std::move(data), {}};
    if (auto home = absolute("HOME"); !home.empty())
        return {home / ".local" / "share", {}};
    return {{}, "neither XDG_DATA_HOME nor HOME names an absolute folder"};
}

bool IsDiskFull(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT;
}
