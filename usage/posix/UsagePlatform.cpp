#include "usage/UsagePlatform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
