// webmonitor.exe as a user meets it on Windows, where it is built for the GUI subsystem and
// so has no console of its own: started from a console, it answers in that console on a line
// of its own; with its output on a pipe or a file, there, as a console program would; with
// no console at all, in a box of its own titled with the program's name, its lines whole in a
// fixed-width face as at a prompt. The exit codes stay.
// Also its version block, read back from the file.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::wstring Widen(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), int(wide.size())));
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow(text.size() * 3, '\0');
    narrow.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), int(narrow.size()),
                                      nullptr, nullptr));
    return narrow;
}

class THandle {
public:
    explicit THandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE* Out()
    {
        Reset();
        return &m_handle;
    }
    void Reset()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle;
};

// The program started with `arguments`, its thread and process handles kept.
struct TChild {
    PROCESS_INFORMATION info{};
    bool started = false;
    ~TChild()
    {
        if (!started)
            return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // The exit code once it has ended, or ~0 after `limit`.
    DWORD Wait(std::chrono::milliseconds limit = 20s) const
    {
        DWORD code = ~0u;
        if (WaitForSingleObject(info.hProcess, DWORD(limit.count())) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

void Start(TChild& child, const std::string& arguments, STARTUPINFOW& startup, bool inherit, DWORD flags)
{
    std::wstring command = L"\"" + Widen(WEBMONITOR_EXE) + L"\" " + Widen(arguments);
    child.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                                   &startup, &child.info) != 0;
}

// What is in the pipe now, without waiting for more.
std::string ReadAvailable(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD available = 0;
    DWORD count = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &count, nullptr) && count > 0)
        text.append(buffer, count);
    return text;
}

struct TRun {
    DWORD exitCode = ~0u;
    std::string output, error;
};

// Output and error on pipes of the test's own, as "webmonitor.exe --help > file" would have.
// Read once the program has ended: the pipes hold far more than it writes, and a read that
// waits for every writer to close could wait on a handle some other process inherited.
TRun RunWithPipes(const std::string& arguments)
{
    constexpr DWORD PipeSize = 1 << 16;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    THandle outRead, outWrite, errRead, errWrite;
    TRun run;
    if (!CreatePipe(outRead.Out(), outWrite.Out(), &inheritable, PipeSize) ||
        !CreatePipe(errRead.Out(), errWrite.Out(), &inheritable, PipeSize))
        return run;
    SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    TChild child;
    Start(child, arguments, startup, true, 0);
    if (!child.started)
        return run;
    outWrite.Reset();
    errWrite.Reset();
    run.exitCode = child.Wait();
    run.output = ReadAvailable(outRead.Get());
    run.error = ReadAvailable(errRead.Get());
    return run;
}

// Wine starts its desktop process from whichever process first needs it, and that process
// keeps the handles it inherits; the test's own output, which ctest waits on, must not be
// among them.
const bool ownOutputKept = [] {
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE, STD_INPUT_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    return true;
}();

constexpr char Help[] = "Usage: webmonitor.exe [options]\r\n";

std::string Usage(const std::string& what)
{
    return "webmonitor.exe: " + what + "; see 'webmonitor.exe --help'\r\n";
}

TEST(Pipes, AnswerAsAConsoleProgramWould)
{
    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::string output, error; // the start of each
    };
    const std::vector<Case> cases = {
        {"--help", 0, Help, ""},
        {"/?", 0, Help, ""},
        {"-h", 0, Help, ""},
        {"--version", 0, "webmonitor 1.0.0.0\r\n", ""},
        {"--bogus", 2, "", Usage("unknown option '--bogus'")},
        {"/x", 2, "", Usage("unexpected argument '/x'")},
        {"-platform nosuch", 2, "", "webmonitor.exe: unknown platform 'nosuch' after '-platform' (available: "},
    };
    for (const Case& c : cases) {
        const TRun run = RunWithPipes(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.error;
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.arguments;
        EXPECT_EQ(run.output.empty(), c.output.empty()) << c.arguments << ": " << run.output;
        EXPECT_EQ(run.error.substr(0, c.error.size()), c.error) << c.arguments;
        EXPECT_EQ(run.error.empty(), c.error.empty()) << c.arguments << ": " << run.error;
    }
    // Windows has no manual pages; the help names none, and "/?" among its options.
    const TRun help = RunWithPipes("/?");
    EXPECT_EQ(help.output.find("(1)"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("\r\n  /?, -h, --help  Show this help and exit.\r\n"), std::string::npos) << help.output;
    // The platforms linked into the program are the ones it lists.
    const TRun platform = RunWithPipes("-platform nosuch");
    EXPECT_NE(platform.error.find("windows"), std::string::npos) << platform.error;
}

// The console's characters from row `first` to the cursor's row, one string a row.
std::vector<std::wstring> ConsoleRows(HANDLE console, SHORT first)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::wstring> rows;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return rows;
    for (SHORT y = first; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(info.dwSize.X, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row.data(), DWORD(row.size()), COORD{0, y}, &read);
        row.resize(read);
        row.erase(row.find_last_not_of(L' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

TEST(Console, AnswersInTheConsoleItWasStartedFromOnALineOfItsOwn)
{
    // A console of the test's own, with a prompt already shown, as cmd.exe shows its next one
    // before a GUI program it started has said anything.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    THandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(console.Get(), INVALID_HANDLE_VALUE);

    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::wstring firstLine;
    };
    const std::vector<Case> cases = {
        {"--help", 0, L"Usage: webmonitor.exe [options]"},
        {"/?", 0, L"Usage: webmonitor.exe [options]"},
        {"--version", 0, L"webmonitor 1.0.0.0"},
        {"--bogus", 2, L"webmonitor.exe: unknown option '--bogus'; see 'webmonitor.exe --help'"},
    };
    for (const Case& c : cases) {
        const std::wstring prompt = L"C:\\>";
        DWORD written = 0;
        WriteConsoleW(console.Get(), L"\r\n", 2, &written, nullptr);
        WriteConsoleW(console.Get(), prompt.data(), DWORD(prompt.size()), &written, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO before{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(console.Get(), &before));

        // No handles handed over: the program finds the console itself.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        TChild child;
        Start(child, c.arguments, startup, false, 0);
        ASSERT_TRUE(child.started) << c.arguments;
        EXPECT_EQ(child.Wait(), c.exitCode) << c.arguments;

        const std::vector<std::wstring> rows = ConsoleRows(console.Get(), before.dwCursorPosition.Y);
        ASSERT_GE(rows.size(), 2u) << c.arguments;
        EXPECT_EQ(rows[0], prompt) << c.arguments << ": the prompt's line was written on";
        EXPECT_EQ(Narrow(rows[1]), Narrow(c.firstLine)) << c.arguments;
    }
    FreeConsole();
}

// Top-level windows of the process `id`.
struct TFind {
    DWORD process;
    HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM parameter)
{
    auto* find = reinterpret_cast<TFind*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process == find->process && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
        find->box = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring WindowText(HWND window)
{
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), int(text.size())));
    return text;
}

// The box's text as its control shows it on the screen, read back from there: the font is
// the other process's and cannot be asked for. Each line of ink, and for each line that
// explains an option, where its words start (the first ink after its widest inner gap).
struct TDrawn {
    int lines = 0;
    std::vector<int> wordColumns; // of each line, -1 where it has no inner gap
};

TDrawn Drawn(HWND control)
{
    TDrawn drawn;
    RECT area{};
    GetClientRect(control, &area);
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    const int width = area.right;
    const int height = area.bottom;
    const HDC screen = GetDC(nullptr);
    const HDC copy = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    const auto ink = [&](int x, int y) {
        const COLORREF colour = GetPixel(copy, x, y);
        return GetRValue(colour) + GetGValue(colour) + GetBValue(colour) < 3 * 128;
    };
    std::vector<bool> inkedRows(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width && !inkedRows[y]; ++x)
            inkedRows[y] = ink(x, y);
    for (int top = 0; top < height;) {
        if (!inkedRows[top]) {
            ++top;
            continue;
        }
        int bottom = top;
        while (bottom < height && inkedRows[bottom])
            ++bottom;
        std::vector<bool> inkedColumns(width);
        for (int x = 0; x < width; ++x)
            for (int y = top; y < bottom && !inkedColumns[x]; ++y)
                inkedColumns[x] = ink(x, y);
        int widest = 0, words = -1, gap = 0;
        bool started = false;
        for (int x = 0; x < width; ++x) {
            if (!inkedColumns[x]) {
                ++gap;
                continue;
            }
            if (started && gap > widest) {
                widest = gap;
                words = x;
            }
            started = true;
            gap = 0;
        }
        ++drawn.lines;
        drawn.wordColumns.push_back(words);
        top = bottom;
    }
    SelectObject(copy, old);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(nullptr, screen);
    return drawn;
}

TEST(NoConsole, AnswersInAMessageBox)
{
    // As from a desktop shortcut: no console to attach to, no handles.
    FreeConsole();
    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::wstring textStart;
    };
    const std::vector<Case> cases = {
        {"--help", 0, L"Usage: webmonitor.exe [options]\n"},
        {"--version", 0, L"webmonitor 1.0.0.0"},
        {"--bogus", 2, L"webmonitor.exe: unknown option '--bogus'; see 'webmonitor.exe --help'"},
    };
    for (const Case& c : cases) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        TChild child;
        Start(child, c.arguments, startup, false, DETACHED_PROCESS);
        ASSERT_TRUE(child.started) << c.arguments;

        TFind find{child.info.dwProcessId};
        for (int i = 0; i < 300 && find.box == nullptr; ++i) {
            EnumWindows(FindBox, reinterpret_cast<LPARAM>(&find));
            if (find.box == nullptr)
                std::this_thread::sleep_for(100ms);
        }
        ASSERT_NE(find.box, nullptr) << c.arguments << ": no message box";
        EXPECT_EQ(Narrow(WindowText(find.box)), "VELKOR | Web Monitor") << c.arguments;
        // A message box's text is its static control 0xFFFF.
        const std::wstring text = WindowText(GetDlgItem(find.box, 0xFFFF));
        EXPECT_EQ(Narrow(text.substr(0, c.textStart.size())), Narrow(c.textStart)) << c.arguments;
        EXPECT_EQ(child.Wait(300ms), ~0u) << c.arguments << ": ended before the box was confirmed";
        // Laid out as at a prompt (and drawn by now): each line whole, the options' words starting in line.
        std::vector<std::size_t> optionLines;
        int lines = 0;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find(L'\n', start), text.size());
            if (end > start) {
                if (text.substr(start, end - start).find(L"  Show ") != std::wstring::npos)
                    optionLines.push_back(std::size_t(lines));
                ++lines;
            }
            start = end + 1;
        }
        const TDrawn drawn = Drawn(GetDlgItem(find.box, 0xFFFF));
        EXPECT_EQ(drawn.lines, lines) << c.arguments << ": lines broken again, or cut";
        if (c.arguments == "--help" && drawn.lines == lines) {
            ASSERT_EQ(optionLines.size(), 2u) << Narrow(text);
            EXPECT_GT(drawn.wordColumns[optionLines[0]], 0);
            EXPECT_EQ(drawn.wordColumns[optionLines[0]], drawn.wordColumns[optionLines[1]]);
        }
        PostMessageW(find.box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(child.Wait(), c.exitCode) << c.arguments;
    }
}

std::string VersionString(const std::vector<char>& block, const char* name)
{
    void* value = nullptr;
    UINT size = 0;
    const std::wstring path = L"\\StringFileInfo\\040904E4\\" + Widen(name);
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &size) || size == 0)
        return {};
    return Narrow(std::wstring(static_cast<const wchar_t*>(value), size - 1));
}

TEST(VersionBlock, NamesTheMakerAndTheLicencesCopyright)
{
    const std::wstring exe = Widen(WEBMONITOR_EXE);
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, DWORD(block.size()), block.data()));

    std::ifstream licence(WEBMONITOR_LICENSE);
    std::string copyright;
    for (std::string line; std::getline(licence, line);)
        if (line.rfind("Copyright ", 0) == 0) {
            copyright = line;
            break;
        }
    ASSERT_FALSE(copyright.empty()) << "no copyright line in " << WEBMONITOR_LICENSE;
    if (copyright.back() == '\r')
        copyright.pop_back();

    EXPECT_EQ(VersionString(block, "LegalCopyright"), copyright);
    EXPECT_EQ(VersionString(block, "CompanyName"), "VELKOR");
    EXPECT_EQ(VersionString(block, "ProductName"), "VELKOR | ВЕЛКОР");
    EXPECT_EQ(VersionString(block, "FileVersion"), "1.0.0.0");
    EXPECT_EQ(VersionString(block, "OriginalFilename"), "webmonitor.exe");
}

} // namespace
