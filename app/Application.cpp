#include "app/Application.h"

#include "app/Platform.h"
#include "app/UsageKeeper.h"
#include "app/Version.h"
#include "ui/ErrorReport.h"
#include "ui/Look.h"

#include <QIcon>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromUtf8(ProductName));
    setApplicationVersion(QString::fromUtf8(ProductVersion));
    // The desktop entry's name, which is also the software centre's id for the program;
    // the X11 class stays "webmonitor", as the entry's StartupWMClass says.
    setDesktopFileName(QStringLiteral("example.velkor.webmonitor"));
    setWindowIcon(look::ProgramIcon());
    // Only the main window's closing ends the program; a hidden main window with the
    // compact window closed is no reason to quit, nor is the compact window left open.
    setQuitOnLastWindowClosed(false);
    // The form's places and looks are drawn for one style; a desktop's choice of
    // another (a dark Adwaita, say) would move and cut them.
    setStyle(look::ProgramStyle());
    look::MakeWindowFontTheDefault();
    platform::SettleIdentity();
}

TApplication::~TApplication()
{
    DestroyForms();
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void TApplication::DestroyForms()
{
    while (!m_forms.empty()) {
        OwnedForm last = std::move(m_forms.back());
        m_forms.pop_back();
        if (last.form.get() == m_mainForm)
            m_mainForm = nullptr;
        last.forget();
        last.form.reset();
    }
    m_usage.reset();
}

TUsageKeeper& TApplication::KeepUsage(std::unique_ptr<TUsageKeeper> keeper)
{
    m_usage = std::move(keeper);
    return *m_usage;
}

// The last resort for an error no handler of ours caught: Qt's frames between it and here
// may not clean up after it, so our own connections catch theirs (Guarded).
bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        const bool handled = QApplication::notify(receiver, event);
        if (event->type() == QEvent::Close && receiver == m_mainForm && event->isAccepted())
            quit();
        return handled;
    } catch (...) {
        ReportCurrentException(nullptr);
    }
    return false;
}
