#include "app/StartUp.h"

#include "app/Application.h"
#include "app/Platform.h"
#include "ui/ErrorReport.h"
#include "ui/MainFormUnit.h"
#include "ui/unit_screen.h"

void StartUp(TApplication& application)
{
    SetApplicationTitle(QString::fromUtf8(ApplicationTitle));
    application.CreateForm(MainForm);
    application.CreateForm(form_monitoring);
    if (platform::MarksTaskBarEntries())
        form_monitoring->SetTaskBarMarker([](QWindow& window, TTaskBarEntry entry) {
            platform::MarkTaskBarEntry(window, entry == TTaskBarEntry::Own);
        });
    form_monitoring->SetHiddenFrame(&platform::HiddenFrame);
}
