#include "app/Application.h"

#include "app/Desktop.h"
#include "app/Platform.h"
#include "app/Version.h"
#include "ui/ErrorReport.h"
#include "ui/Look.h"
#include "usage/UsageKeeper.h"
#include "usage/UsagePlace.h"

#include <QIcon>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_clock(std::make_unique<TSystemUsageClock>()),
      m_startEntry(std::make_unique<desktop::TAutostart>())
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
    platform::SettleFonts();
    platform::SettleIdentity();
    // Whatever ends the program cleanly (the main window closed, the session ending) writes
    // what is counted; a session that only asks to save gets a write.
    connect(this, &QCoreApplication::aboutToQuit, this, Guarded(this, &TApplication::FinishUsage));
    connect(this, &QGuiApplication::commitDataRequest, this, Guarded(this, &TApplication::WriteUsage));
}

TApplication::~TApplication()
{
    DestroyForms();
}

int TApplication::Run(bool compact)
{
    // Started compact, the main window's own switch shows the small window in its stead.
    if (m_mainForm && compact)
        QMetaObject::invokeMethod(m_mainForm, "b_monClick");
    else if (m_mainForm)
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

TUsageKeeper& TApplication::KeepUsage()
{
    m_usage.reset();
    std::string nowhere;
    const std::filesystem::path file = UsageStoreFile(&nowhere);
    m_usage = std::make_unique<TUsageKeeper>(file, UsageWriteInterval(), *m_clock, nowhere);
    m_usage->OnLimitTold = [](const std::string& text) {
        desktop::Notify(QString::fromUtf8(ApplicationTitle), QString::fromStdString(text));
    };
    return *m_usage;
}

void TApplication::FinishUsage()
{
    if (m_usage)
        m_usage->Finish();
}

void TApplication::WriteUsage()
{
    if (m_usage)
        m_usage->Write();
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
