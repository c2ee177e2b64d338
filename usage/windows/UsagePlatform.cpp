#include "usage/UsagePlatform.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string_view>

std::optional<TDate> LocalDateOf(std::time_t when)
{
    // A zone changed while the program runs applies from the next poll on.
    _tzset();
    std::tm local{};
    if (localtime_s(&local, &when) != 0)
        return std::nullopt;
    return TDate{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                 std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

bool FolderIsReadOnly(const std::filesystem::path&)
{
    // Folders such as Documents carry the attribute only to mark a customised view; a
    // folder that really refuses writes shows when the store cannot make its -wal.
    return false;
}

namespace {

// One byte at 2^62: SQLite locks bytes from 1 GiB up (its lock-byte page) and a store never
// grows to 4 EiB, so this lock can block no read or write of SQLite's. Windows byte-range
// locks belong to the handle: a second handle in this process is refused as in another.
constexpr DWORD LockOffsetHigh = 0x40000000;

std::string ErrorText(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result;
}

class TByteRangeLock final : public TFileLock {
public:
    explicit TByteRangeLock(HANDLE file) : m_file(file) {}
    ~TByteRangeLock() override
    {
        OVERLAPPED at{};
        at.OffsetHigh = LockOffsetHigh;
        UnlockFileEx(m_file, 0, 1, 0, &at);
        CloseHandle(m_file);
    }
    TByteRangeLock(const TByteRangeLock&) = delete;
    TByteRangeLock& operator=(const TByteRangeLock&) = delete;

private:
    HANDLE m_file;
};

} // namespace

std::unique_ptr<TFileLock> TFileLock::TryLock(const std::filesystem::path& file, TResult& result, std::string& error)
{
    // Shared for everything, so SQLite and the other copy open the file as before.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result = TResult::Failed;
        error = ErrorText(GetLastError());
        return nullptr;
    }
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        result = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? TResult::HeldElsewhere : TResult::Failed;
        error = ErrorText(code);
        return nullptr;
    }
    result = TResult::Locked;
    return std::make_unique<TByteRangeLock>(handle);
}

std::optional<std::time_t> LocalHourStartOf(std::time_t when)
{
    std::tm local{};
    if (localtime_s(&local, &when) != 0)
        return std::nullopt;
    // The same offset as `when` had (tm_isdst kept).
    local.tm_min = 0;
    local.tm_sec = 0;
    const std::time_t start = mktime(&local);
    if (start == static_cast<std::time_t>(-1) || start > when)
        return std::nullopt;
    return start;
}

namespace {

// A clock set while the program was closed moves the reckoned start of the boot; a new boot
// differs by at least the time the machine was down and up again.
constexpr std::int64_t BootTolerance = 120'000;

} // namespace

std::optional<TBoot> CurrentBoot()
{
    // Without privileges Windows tells no boot id: the boot is known by when it began, the
    // system time less the uptime (GetTickCount64 counts sleep and hibernation too).
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG uptime = GetTickCount64();
    const std::uint64_t since1601 = (std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) / 10'000;
    return TBoot{"boot-at-ms:" + std::to_string(since1601 - uptime), uptime};
}

bool SameBoot(const TBoot& kept, const TBoot& now)
{
    const auto startOf = [](const std::string& id) -> std::optional<std::int64_t> {
        constexpr std::string_view Prefix = "boot-at-ms:";
        if (id.rfind(Prefix, 0) != 0)
            return std::nullopt;
        try {
            return std::stoll(id.substr(Prefix.size()));
        } catch (...) {
            return std::nullopt;
        }
    };
    const auto keptStart = startOf(kept.Id);
    const auto nowStart = startOf(now.Id);
    return keptStart && nowStart && now.UptimeMs >= kept.UptimeMs &&
           std::llabs(*keptStart - *nowStart) <= BootTolerance;
}

TDataFolder UserDataFolder()
{
    // The environment first, as Windows sets it for the session (and a test or a portable
    // setup may set it otherwise); else the known folder itself.
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') {
        std::filesystem::path path(local);
        if (path.is_absolute())
            return {std::move(path), {}};
    }
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK) {
        std::filesystem::path path(known);
        CoTaskMemFree(known);
        return {std::move(path), {}};
    }
    CoTaskMemFree(known);
    return {{}, "Windows gives no local application data folder"};
}

bool IsDiskFull(int systemError)
{
    return systemError == ERROR_DISK_FULL || systemError == ERROR_HANDLE_DISK_FULL;
}
