// Windows: the windowing system needs no choosing, only its font engine; the program's
// identity on the task bar is settled here, its DPI awareness (per monitor) in the manifest.

#include "app/Platform.h"

#include "ui/ErrorReport.h"

#include <windows.h>

#include <shobjidl.h>

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

// A pipe or a file the starter handed over, as to a console program.
bool Redirected(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

void WriteBytes(HANDLE handle, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    DWORD written = 0;
    if (!bytes.isEmpty())
        WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The console of the prompt that started the program, which has already shown its next
// prompt: the text starts on a line of its own. A process that has a console already (as
// Wine gives a GUI program started from one) is refused with ERROR_ACCESS_DENIED.
bool WriteToParentConsole(const QString& text)
{
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached && GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (console != INVALID_HANDLE_VALUE) {
        const QString shown = QStringLiteral("\r\n") + text;
        DWORD count = 0;
        written = WriteConsoleW(console, shown.utf16(), static_cast<DWORD>(shown.size()), &count, nullptr) != 0;
        CloseHandle(console);
    }
    if (attached)
        FreeConsole();
    return written;
}

} // namespace

TCommandLine CommandLine()
{
    return {"webmonitor.exe", nullptr, true};
}

// A program built for the GUI subsystem has no console of its own, so a prompt shows
// nothing it writes to standard output.
void Answer(const QString& standardOutput, const QString& standardError)
{
    if (standardOutput.isEmpty() && standardError.isEmpty())
        return;
    QString output = standardOutput;
    QString error = standardError;
    output.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    error.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const HANDLE outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE errorHandle = GetStdHandle(STD_ERROR_HANDLE);
    if (Redirected(outputHandle) || Redirected(errorHandle)) {
        WriteBytes(Redirected(outputHandle) ? outputHandle : errorHandle, output);
        WriteBytes(Redirected(errorHandle) ? errorHandle : outputHandle, error);
        return;
    }
    if (WriteToParentConsole(output + error))
        return;
    const QString text = (standardOutput + standardError).trimmed();
    const QString title = QString::fromUtf8(ApplicationTitle);
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.utf16()), reinterpret_cast<LPCWSTR>(title.utf16()),
                MB_OK | MB_SETFOREGROUND | (standardError.isEmpty() ? MB_ICONINFORMATION : MB_ICONERROR));
}

std::optional<int> ChooseDisplay(int, char**)
{
    // FreeType, as on Linux: the fields are sized for its exact advances, and GDI can set
    // the narrow value face only to whole pixels of average width (76 % where 82 % is asked
    // at 12 px). A platform the user names (-platform, QT_QPA_PLATFORM) still wins.
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen == nullptr || *chosen == '\0')
        _putenv_s("QT_QPA_PLATFORM", "windows:fontengine=freetype");
    return std::nullopt;
}

std::vector<const char*> AskQt(int, char**)
{
    return {};
}

void SettleIdentity()
{
    // One id for the process, as a shortcut to it would carry: both windows group under
    // one task-bar button, pinned or not.
    SetCurrentProcessExplicitAppUserModelID(L"Velkor.WebMonitor");
}

void SettleClass(QWidget&) {}

// A tool window has no task-bar button; the window's flags say it all.
bool MarksTaskBarEntries()
{
    return false;
}

void MarkTaskBarEntry(QWindow&, bool) {}

QMargins HiddenFrame(QWindow& window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("windows")))
        return {};
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    RECT full{};
    RECT client{};
    POINT origin{0, 0};
    if (!IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &full) || !GetClientRect(hwnd, &client) ||
        !ClientToScreen(hwnd, &origin))
        return {};
    // Both from the client area, which Qt and Windows agree on.
    const qreal ratio = window.devicePixelRatio();
    const QMargins qt = window.frameMargins();
    const auto beyond = [ratio](long native, int known) { return std::max(0, int(std::ceil(native / ratio)) - known); };
    return {beyond(origin.x - full.left, qt.left()), beyond(origin.y - full.top, qt.top()),
            beyond(full.right - (origin.x + client.right), qt.right()),
            beyond(full.bottom - (origin.y + client.bottom), qt.bottom())};
}

} // namespace platform
