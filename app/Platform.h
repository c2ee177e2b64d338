#pragma once
// What the program needs settled with the desktop it runs on; one source per system.

#include <QMargins>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QWidget;
class QWindow;

namespace platform {

// How the command line is explained on this system.
struct TCommandLine {
    const char* programName;  // as typed at a prompt
    const char* manualPage;   // where more is said, or null
    bool slashQuestionIsHelp; // "/?" asks for help
};
TCommandLine CommandLine();

// What the program has to say before it has a window: its standard output and error where
// the user can read them (on Windows, a program without a console of its own answers in the
// console it was started from, or else in a message box).
void Answer(const QString& standardOutput, const QString& standardError);
// The same of text in UTF-8, as a usage report of thousands of lines is made: written as it
// is where the system's text is UTF-8.
void Answer(const std::string& standardOutput, const std::string& standardError);

// Before the application object exists: picks the windowing system, and checks that the
// display asked for (QT_QPA_PLATFORM, -platform, DISPLAY, -display) answers. An exit code
// when there is none the program can run on, after saying why on standard error.
std::optional<int> ChooseDisplay(int argc, char** argv);

// Before the application exists, asks Qt through its environment for what suits a window
// that redraws one small field a second: its plain event loop unless GTK's platform theme
// needs GLib's (platformplugins::ThemeNeedsGlib), and on X11 images sent with the request
// that draws them instead of through shared memory, after which Qt waits on a round trip to
// the server before it draws the same place again. What the user set is left as it is.
// Returns the variables it set: the caller takes them back once the application is made,
// so that no program started from this one inherits them.
std::vector<const char*> AskQt(int argc, char** argv);

// Right after the application object exists, before any window: the program's name
// on the desktop, and a word on what the windowing system will not do for it.
void SettleIdentity();

// Once the windows' font is the application's default (look::MakeWindowFontTheDefault):
// Qt's own windows (message boxes, dialogs, menus, tool tips) keep the faces the desktop
// names for them; but under Wine without Windows' fonts, where a named face would be drawn
// in whatever face the font matcher falls to (a serif one of the host's), they take the
// carried face at the desktop's size. Nothing elsewhere.
void SettleFonts();

// Right after the main window is made, before any other window: the desktop entry's window
// class (X11), which Qt takes once, from the first native window made.
void SettleClass(QWidget& mainWindow);

// Whether the desktop takes a window's task-bar entry from a state the program sets on it
// (X11: _NET_WM_STATE_SKIP_TASKBAR, which every panel reads, where some list utility windows
// too and others hide them), rather than from the window's type.
bool MarksTaskBarEntries();

// Sets that state: whether `window` has a task-bar entry of its own. Called before the window
// is mapped and again once it is, as a window manager may drop what was set while it withdrew
// the window.
void MarkTaskBarEntry(QWindow& window, bool own);

// The part of a shown top-level window's own rectangle that lies outside the frame Qt
// reports for it, in Qt's pixels, rounded up: Windows 10 counts invisible resize borders as
// the window's, which Qt leaves out of its frame. None elsewhere.
QMargins HiddenFrame(QWindow& window);

} // namespace platform
