#include "app/StartUp.h"

#include "app/Application.h"
#include "app/Platform.h"
#include "app/UsageKeeper.h"
#include "ui/ErrorReport.h"
#include "ui/MainFormUnit.h"
#include "ui/unit_screen.h"

void StartUp(TApplication& application)
{
    SetApplicationTitle(QString::fromUtf8(ApplicationTitle));
    application.CreateForm(MainForm);
    platform::SettleClass(*MainForm);
    // The shell owns the usage keeper, so that its end, after the windows', flushes it.
    TUsageKeeper& usage =
        application.KeepUsage(std::make_unique<TUsageKeeper>(UsageStoreFile(), MainForm->TrafficPoll()));
    MainForm->SetUsageKeeping(&usage);
    // Asked to end by the system, the program ends as when its main window closes: what is
    // counted is written first.
    platform::OnTermination([&application] { application.quit(); });
    application.CreateForm(form_monitoring);
    if (platform::MarksTaskBarEntries())
        form_monitoring->SetTaskBarMarker([](QWindow& window, TTaskBarEntry entry) {
            platform::MarkTaskBarEntry(window, entry == TTaskBarEntry::Own);
        });
    form_monitoring->SetHiddenFrame(&platform::HiddenFrame);
}
