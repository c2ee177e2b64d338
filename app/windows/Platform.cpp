// Windows: the windowing system needs no choosing, only its font engine; the program's
// identity on the task bar is settled here, its DPI awareness (per monitor) in the manifest.

#include "app/Platform.h"

#include "ui/ErrorReport.h"
#include "ui/Look.h"

#include <windows.h>

#include <shobjidl.h>

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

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

// The answer's window where no console shows it. A message box sets its text in the
// desktop's proportional face and wraps it at a width of its own, so lines broken as for a
// console break again and columns that line up at a prompt do not: here each line stays
// whole, in a fixed-width face, the window as wide as the longest.
class TAnswerBox {
public:
    TAnswerBox(const QString& text, bool error) : m_text(text), m_error(error) {}
    ~TAnswerBox()
    {
        if (m_font != nullptr)
            DeleteObject(m_font);
    }
    TAnswerBox(const TAnswerBox&) = delete;
    TAnswerBox& operator=(const TAnswerBox&) = delete;

    void Show()
    {
        const std::vector<WORD> dialog = Template();
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), nullptr,
                                Proc, reinterpret_cast<LPARAM>(this));
    }

private:
    // The control ids a message box gives its text and icon: a tool that reads one reads this.
    static constexpr WORD TextId = 0xFFFF;
    static constexpr WORD IconId = 0x0014;
    static constexpr WORD ButtonClass = 0x0080;
    static constexpr WORD StaticClass = 0x0082;

    // A dialog template in memory: the controls are placed once their font is measured.
    std::vector<WORD> Template() const
    {
        std::vector<WORD> words;
        const auto add = [&](std::initializer_list<WORD> values) { words.insert(words.end(), values); };
        const auto addDword = [&](DWORD value) { add({LOWORD(value), HIWORD(value)}); };
        const auto addText = [&](const QString& text) {
            for (const QChar c : text)
                words.push_back(c.unicode());
            words.push_back(0);
        };
        const auto align = [&] {
            if (words.size() % 2 != 0)
                words.push_back(0);
        };
        const auto item = [&](DWORD style, WORD id, WORD windowClass, const QString& text) {
            align();
            addDword(style | WS_CHILD | WS_VISIBLE);
            addDword(0);
            add({0, 0, 10, 10, id, 0xFFFF, windowClass});
            addText(text);
            add({0});
        };
        addDword(DS_MODALFRAME | DS_SETFONT | DS_SHELLFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        addDword(WS_EX_DLGMODALFRAME);
        add({3, 0, 0, 100, 50, 0, 0});
        addText(QString::fromUtf8(ApplicationTitle));
        add({8});
        addText(QStringLiteral("MS Shell Dlg"));
        item(SS_ICON, IconId, StaticClass, {});
        item(SS_LEFT | SS_NOPREFIX, TextId, StaticClass, m_text);
        item(BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, ButtonClass, QStringLiteral("OK"));
        return words;
    }

    static int CALLBACK AddFixedFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM faces)
    {
        if ((font->lfPitchAndFamily & 0x3) == FIXED_PITCH && (type & TRUETYPE_FONTTYPE) != 0 &&
            font->lfFaceName[0] != L'@')
            reinterpret_cast<std::vector<std::wstring>*>(faces)->push_back(font->lfFaceName);
        return 1;
    }

    // Consolas where Windows has it, else another fixed-pitch face the system has: asked by
    // pitch alone, Wine's font mapper gives a proportional face where it has no Windows fonts.
    static std::wstring FixedFace(HWND window)
    {
        std::vector<std::wstring> faces;
        LOGFONTW all{};
        all.lfCharSet = DEFAULT_CHARSET;
        const HDC dc = GetDC(window);
        EnumFontFamiliesExW(dc, &all, AddFixedFace, reinterpret_cast<LPARAM>(&faces), 0);
        ReleaseDC(window, dc);
        for (const wchar_t* preferred :
             {L"Consolas", L"Lucida Console", L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono"})
            if (std::find(faces.begin(), faces.end(), preferred) != faces.end())
                return preferred;
        return faces.empty() ? L"Courier New" : faces.front();
    }

    static UINT Dpi(HWND window)
    {
        // Windows 10's own call, where there is one: the program's oldest Windows has none.
        using TGetDpiForWindow = UINT(WINAPI*)(HWND);
        const auto address = GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
        if (address != nullptr)
            if (const UINT dpi = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void (*)()>(address))(window))
                return dpi;
        const HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return dpi > 0 ? UINT(dpi) : 96;
    }

    void Lay(HWND dialog)
    {
        const UINT dpi = Dpi(dialog);
        const auto scaled = [dpi](int pixels) { return MulDiv(pixels, int(dpi), 96); };
        m_font = CreateFontW(-MulDiv(10, int(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN,
                             FixedFace(dialog).c_str());
        const HWND text = GetDlgItem(dialog, TextId);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        RECT measured{0, 0, 0, 0};
        const HDC dc = GetDC(text);
        const HGDIOBJ old = SelectObject(dc, m_font);
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(m_text.utf16()), -1, &measured,
                  DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, old);
        ReleaseDC(text, dc);

        const HICON icon = LoadIconW(nullptr, m_error ? IDI_ERROR : IDI_INFORMATION);
        SendDlgItemMessageW(dialog, IconId, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        const int margin = scaled(12);
        const int iconSize = scaled(32);
        const int buttonWidth = scaled(88);
        const int buttonHeight = scaled(26);
        const int textWidth = measured.right + 2;
        const int textHeight = std::max<int>(measured.bottom, iconSize);
        const int width = margin + iconSize + margin + textWidth + margin;
        const int height = margin + textHeight + margin + buttonHeight + margin;
        MoveWindow(GetDlgItem(dialog, IconId), margin, margin, iconSize, iconSize, FALSE);
        MoveWindow(text, 2 * margin + iconSize, margin, textWidth, textHeight, FALSE);
        MoveWindow(GetDlgItem(dialog, IDOK), width - margin - buttonWidth, height - margin - buttonHeight, buttonWidth,
                   buttonHeight, FALSE);

        // The frame around that client area, centred on the work area of the pointer's monitor.
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
        POINT pointer{};
        GetCursorPos(&pointer);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& work = monitor.rcWork;
        const int outerWidth = frame.right - frame.left;
        const int outerHeight = frame.bottom - frame.top;
        const int left = std::max<int>(work.left, (work.left + work.right - outerWidth) / 2);
        const int top = std::max<int>(work.top, (work.top + work.bottom - outerHeight) / 2);
        SetWindowPos(dialog, nullptr, left, top, outerWidth, outerHeight, SWP_NOZORDER);
        MessageBeep(m_error ? MB_ICONERROR : MB_ICONINFORMATION);
        SetForegroundWindow(dialog);
    }

    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_INITDIALOG:
            reinterpret_cast<TAnswerBox*>(lParam)->Lay(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
        }
    }

    QString m_text;
    bool m_error;
    HFONT m_font = nullptr;
};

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
    TAnswerBox((standardOutput + standardError).trimmed(), !standardError.isEmpty()).Show();
}

void Answer(const std::string& standardOutput, const std::string& standardError)
{
    Answer(QString::fromStdString(standardOutput), QString::fromStdString(standardError));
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

void SettleFonts()
{
    // Windows has the faces it names (Segoe UI); Wine's names ("MS Shell Dlg") are there to
    // be asked for, but without Windows' fonts the font matcher draws them in the first face
    // it knows, a serif one of the host's. Wine says it is Wine through an export of its ntdll.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr)
        return;
    // The classes Qt's Windows theme gives fonts of its own, and QDialog, to which the program
    // gave the desktop's general font.
    static constexpr const char* Classes[] = {
        "QDialog",           "QMessageBox",           "QMenu",           "QMenuBar", "QTipLabel", "QStatusBar",
        "QAbstractItemView", "QMdiSubWindowTitleBar", "QDockWidgetTitle"};
    const QStringList carried = look::WindowFont().families();
    for (const char* name : Classes) {
        QFont font = QApplication::font(name);
        // A class without a font of its own is answered with the default, the carried face.
        if (font.isCopyOf(QApplication::font()) || QFontInfo(font).family() == font.family())
            continue;
        font.setFamilies(carried);
        QApplication::setFont(font, name);
    }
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
