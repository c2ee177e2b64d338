#include "app/StartUp.h"

#include "app/Application.h"
#include "app/Desktop.h"
#include "app/Platform.h"
#include "ui/ErrorReport.h"
#include "ui/MainFormUnit.h"
#include "ui/unit_screen.h"
#include "usage/UsageKeeper.h"

void StartUp(TApplication& application)
{
    SetApplicationTitle(QString::fromUtf8(ApplicationTitle));
    application.CreateForm(MainForm);
    platform::SettleClass(*MainForm);
    // The shell owns the usage keeper, which hears the window's polls and ends after it.
    TUsageKeeper& usage = application.KeepUsage();
    usage.Follow(MainForm->TrafficPoll());
    MainForm->SetUsageKeeper(&usage, &application.StartEntry());
    // Asked to end by the system, the program ends as when its main window closes: what is
    // counted is written first.
    desktop::OnTermination([&application] { application.quit(); });
    application.CreateForm(form_monitoring);
    if (platform::MarksTaskBarEntries())
        form_monitoring->SetTaskBarMarker([](QWindow& window, TTaskBarEntry entry) {
            platform::MarkTaskBarEntry(window, entry == TTaskBarEntry::Own);
        });
    form_monitoring->SetHiddenFrame(&platform::HiddenFrame);
}
