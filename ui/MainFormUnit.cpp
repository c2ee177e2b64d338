#include "ui/MainFormUnit.h"

#include "ui_MainForm.h"

#include "traffic/TrafficUnit.h"
#include "ui/ErrorReport.h"
#include "ui/HistoryPage.h"
#include "ui/InterfacesPage.h"
#include "ui/LabeledEdit.h"
#include "ui/LocaleTexts.h"
#include "ui/Look.h"
#include "ui/UsagePage.h"
#include "ui/unit_screen.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {

constexpr int PollInterval = 1000;

void SetText(QLineEdit* field, const QString& text)
{
    look::SetFieldText(field, text);
}

void SetText(QLabel* label, const QString& text)
{
    look::SetLabelText(label, text);
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : TMainForm(SystemAddressWatch(), parent) {}

TMainForm::TMainForm(TAddressesChanged addressesChanged, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MainForm>()),
      m_poll(std::make_unique<TTrafficPoll>(std::move(addressesChanged)))
{
    // Before the children exist, so that none is laid out in another font first: a
    // font set on a finished form lays every child out again.
    setFont(look::WindowFont());
    setPalette(look::FormPalette());
    m_ui->setupUi(this);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(PollInterval);

    connect(m_timer, &QTimer::timeout, this, Guarded(this, &TMainForm::TimerTimer));
    // A direct call: a failure in it reaches the poll that selected a new record, which undoes it.
    m_ui->TrafficTabs->OnChange = [this](int NewTab, bool& AllowChange) { TrafficTabsChange(NewTab, AllowChange); };
    connect(m_ui->pc, &QTabWidget::currentChanged, this, Guarded(this, &TMainForm::pcChange));
    connect(m_ui->ledAdapterDescription, &QLineEdit::textChanged, this,
            Guarded(this, &TMainForm::ledAdapterDescriptionChange));
    connect(m_ui->FreezeButton, &QPushButton::clicked, this, Guarded(this, &TMainForm::FreezeButtonClick));
    connect(m_ui->UnFreezeButton, &QPushButton::clicked, this, Guarded(this, &TMainForm::UnFreezeButtonClick));
    connect(m_ui->ClearCountersButton, &QPushButton::clicked, this,
            Guarded(this, &TMainForm::ClearCountersButtonClick));
    connect(m_ui->RemoveInactiveButton, &QPushButton::clicked, this,
            Guarded(this, &TMainForm::RemoveInactiveButtonClick));
    connect(m_ui->ExitButton, &QPushButton::clicked, this, Guarded(this, &TMainForm::ExitButtonClick));
    connect(m_ui->cbOnTop, &QCheckBox::clicked, this, Guarded(this, &TMainForm::cbOnTopClick));
    connect(m_ui->b_mon, &QPushButton::clicked, this, Guarded(this, &TMainForm::b_monClick));

    // The window is the poll's first listener, and the one that makes tabs for its records.
    m_poll->OnCreated = [this](TTraffic* traffic) { TrafficCreated(traffic); };
    m_poll->OnFreeze = [this](TTraffic* traffic) { TrafficFrozen(traffic); };
    m_poll->OnUnfreeze = [this](TTraffic* traffic) { TrafficUnfrozen(traffic); };
    // Records whose tabs a clearing of the view took are shown no more: they go, and their
    // interfaces come back as fresh records and tabs.
    m_poll->RecordsDropped = [this] { return m_ui->TrafficTabs->count() == 0; };
    m_showing = m_poll->Subscribe([this](const TPollReport& report) { ShowPoll(report); });

    m_ui->interfacesPage->SetRecords(m_poll->Records());
    connect(m_ui->interfacesPage, &TInterfacesPage::RecordActivated, this, Guarded(this, &TMainForm::OpenRecord));
    connect(m_ui->interfacesPage, &TInterfacesPage::RemoveDisconnected, this,
            Guarded(this, &TMainForm::btnRemoveDisconnectedClick));

    ApplyLook();
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::ApplyLook()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(491, 381);
    const QIcon icon = look::ProgramIcon();
    setWindowIcon(icon);
    m_ui->Image1->setPixmap(icon.pixmap(50, 50));

    m_ui->pc->setStyle(look::PageControlStyle(m_ui->pc));
    m_ui->ledMACAddress->setFont(look::NarrowFont(11));
    const QFont valueFont = look::ValueFont();
    m_ui->TrafficTabs->setFont(valueFont);
    for (QLineEdit* field : {m_ui->ledSpeed, m_ui->ledStartedAt, m_ui->ledActiveFor, m_ui->ledOctInSec,
                             m_ui->ledPeakINSec, m_ui->ledAvgINSec, m_ui->ledTotalIN, m_ui->ledOctOUTSec,
                             m_ui->ledPeakOUTSec, m_ui->ledAvgOUTSec, m_ui->ledTotalOUT})
        field->setFont(valueFont);

    look::FillBackground(m_ui->StatusText, look::Cream);
    m_ui->StatusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    look::FillBackground(m_ui->Panel3, look::MedGray);
    // A lowered outer and a raised inner bevel, one pixel each: an etched edge.
    m_ui->Panel3->setFrameStyle(QFrame::Box | QFrame::Sunken);
    m_ui->Panel3->setLineWidth(1);
    m_ui->Panel3->setMidLineWidth(0);
    m_ui->Label1->adjustSize();

    look::KeepCaptionsApart(this);
    // The view is disabled so it takes no input, yet it must not look greyed out.
    look::KeepEnabledColours(m_ui->GroupBox);

    // A screen reader says a field as a sighted user reads it: its group, then its caption.
    for (QGroupBox* group : {m_ui->gbTime, m_ui->gbIN, m_ui->gbOUT}) {
        const QString name = look::GroupName(group->title());
        for (TLabeledEdit* field : group->findChildren<TLabeledEdit*>())
            field->setAccessibleName(name + QStringLiteral(", ") + field->labelText());
    }
    for (TLabeledEdit* field : {m_ui->ledAdapterDescription, m_ui->ledMACAddress, m_ui->ledSpeed})
        field->setAccessibleName(field->labelText());
}

void TMainForm::FormCreate()
{
    m_timer->setInterval(PollInterval);
    ClearAdapterView();
    CurrentTraffic = nullptr;
    pcChange();
    m_timer->start();
}

void TMainForm::FormDestroy()
{
    disconnect(m_timer, &QTimer::timeout, this, nullptr);
    m_timer->stop();
    CurrentTraffic = nullptr;
    m_ui->TrafficTabs->OnChange = nullptr;
    m_ui->TrafficTabs->Clear();
    m_poll->Records().Clear();
}

// A failed poll is reported and polling goes on; the box is modal and the timer stays
// stopped while it is open, so no poll runs inside it. The same error again, with no
// good poll between, goes to the status line: a box every second would lock the user out.
void TMainForm::TimerTimer()
{
    m_timer->stop();
    try {
        PollInterfaces();
        m_pollError.reset();
    } catch (...) {
        const QString error = CurrentExceptionText();
        if (m_pollError == error) {
            SetText(m_ui->StatusText, error);
        } else {
            m_pollError = error;
            ShowApplicationError(this, error);
        }
    }
    m_timer->start();
    Q_EMIT Polled();
}

void TMainForm::PollInterfaces()
{
    // The pages follow once every listener has heard of the poll: the Usage page shows what
    // the usage keeper counted of it.
    if (m_poll->Poll().Read.State != TReadState::Failed)
        ShowPages();
}

// A failed read changes no record: the view shows why, and the pages wait for a good one.
void TMainForm::ShowPoll(const TPollReport& report)
{
    ShowTabsOf(report.Readdressed);
    ShowCurrentAdapter();
    if (report.Read.State != TReadState::Failed && !report.Readdressed.empty())
        m_ui->interfacesPage->CaptionsChanged();
}

// Runs inside the record's constructor, once the records list it.
void TMainForm::TrafficCreated(TTraffic* traffic)
{
    TTabSet& tabs = *m_ui->TrafficTabs;
    TTraffic* const previous = CurrentTraffic;
    try {
        tabs.AddObject(Text(traffic->IpAddress), traffic);
        // Tabs may share a caption ("Not found!"); the description tells them apart.
        tabs.setTabToolTip(tabs.count() - 1, Text(traffic->Description));
        tabs.setTabIndex(tabs.count() - 1);
    } catch (...) {
        // The record dies with its constructor: no tab may keep it, and the selection,
        // which never moved, keeps its record, or the next refresh would clear the view.
        if (tabs.Object<TTraffic>(tabs.count() - 1) == traffic)
            tabs.DeleteTab(tabs.count() - 1);
        CurrentTraffic = previous;
        throw;
    }
}

// One pass over the tabs however many records changed, and the tabs laid out once.
void TMainForm::ShowTabsOf(const std::vector<TTraffic*>& records)
{
    if (records.empty())
        return;
    const std::unordered_set<const TTraffic*> changed(records.begin(), records.end());
    TTabSet& tabs = *m_ui->TrafficTabs;
    std::vector<std::pair<int, QString>> captions;
    for (int i = 0; i < tabs.count(); ++i)
        if (const TTraffic* record = tabs.Object<TTraffic>(i); record && changed.count(record)) {
            captions.emplace_back(i, Text(record->IpAddress));
            tabs.setTabToolTip(i, Text(record->Description));
        }
    tabs.setTabTexts(captions);
}

void TMainForm::TrafficTabsChange(int NewTab, bool& AllowChange)
{
    Q_UNUSED(AllowChange);
    CurrentTraffic = NewTab == -1 ? nullptr : m_ui->TrafficTabs->Object<TTraffic>(NewTab);
    ShowCurrentAdapter();
    if (m_ui->pc->currentWidget() == m_ui->tsHistory)
        m_ui->historyPage->Show(CurrentTraffic);
}

void TMainForm::SetUsageKeeper(TUsageKeeper* keeper, TStartEntry* startEntry)
{
    m_ui->usagePage->SetKeeper(keeper, startEntry);
}

void TMainForm::ShowStatus()
{
    if (const std::string failure = m_poll->Failure(); !failure.empty())
        SetText(m_ui->StatusText, Text(failure));
    else if (CurrentTraffic)
        SetText(m_ui->StatusText,
                m_shown.status.Of({CurrentTraffic->Connected, CurrentTraffic->Running},
                                  [this](const auto&) { return Text(CurrentTraffic->GetStatusText()); }));
    else
        SetText(m_ui->StatusText, QString());
}

void TMainForm::ShowCurrentAdapter()
{
    if (!CurrentTraffic) {
        ClearAdapterView();
        ShowStatus();
        return;
    }
    const TTraffic& r = *CurrentTraffic;
    m_ui->FreezeButton->setVisible(r.Connected);
    m_ui->UnFreezeButton->setVisible(r.Connected);
    m_ui->ClearCountersButton->setVisible(r.Connected);
    m_ui->RemoveInactiveButton->setVisible(!r.Connected);
    ShowRunning(r);
    // A field whose text is unchanged is not written, so it does not repaint either.
    const auto bytes = [](std::uint64_t value) { return Text(BytesToStr(value)); };
    ShownTexts& shown = m_shown;
    SetText(m_ui->ledAdapterDescription, shown.description.Of(r.Description, Text));
    SetText(m_ui->ledMACAddress, shown.mac.Of(r.MacAddress, Text));
    SetText(m_ui->ledSpeed, shown.speed.Of(r.Speed, [](std::uint64_t value) { return Text(BitsPerSecToStr(value)); }));
    SetText(m_ui->ledOctInSec, shown.inPerSec.Of(r.InPerSec, bytes));
    SetText(m_ui->ledPeakINSec, shown.peakIn.Of(r.PeakInPerSec, bytes));
    SetText(m_ui->ledAvgINSec, shown.avgIn.Of(r.AvgInPerSec, bytes));
    SetText(m_ui->ledTotalIN, shown.totalIn.Of(r.TotalIn, bytes));
    SetText(m_ui->ledOctOUTSec, shown.outPerSec.Of(r.OutPerSec, bytes));
    SetText(m_ui->ledPeakOUTSec, shown.peakOut.Of(r.PeakOutPerSec, bytes));
    SetText(m_ui->ledAvgOUTSec, shown.avgOut.Of(r.AvgOutPerSec, bytes));
    SetText(m_ui->ledTotalOUT, shown.totalOut.Of(r.TotalOut, bytes));
    SetText(m_ui->ledStartedAt, shown.startedAt.Of(r.StartedAt, [](std::chrono::system_clock::time_point when) {
        return DateTimeText(when, QLocale());
    }));
    SetText(m_ui->ledActiveFor,
            shown.activeFor.Of(r.ActiveTicks, [&r](std::uint32_t) { return Text(r.GetActiveForText()); }));
    ShowStatus();
}

// The view alone: the records stay with their owner.
void TMainForm::ClearAdapterView()
{
    m_ui->TrafficTabs->Clear();
    SetText(m_ui->StatusText, QString());
    for (QLineEdit* field : m_ui->GroupBox->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
        SetText(field, QString());
}

void TMainForm::ShowRunning(const TTraffic& traffic)
{
    m_ui->FreezeButton->setEnabled(traffic.Running);
    m_ui->UnFreezeButton->setEnabled(!traffic.Running);
}

void TMainForm::TrafficFrozen(TTraffic* traffic)
{
    ShowRunning(*traffic);
}

void TMainForm::TrafficUnfrozen(TTraffic* traffic)
{
    ShowRunning(*traffic);
}

void TMainForm::pcChange()
{
    m_ui->pnlBottom->setVisible(m_ui->pc->currentWidget() == m_ui->tsTraffic);
    ShowPages();
}

// Each page other than Monitor has a widget of its own, shown here when it is the current one.
void TMainForm::ShowPages()
{
    QWidget* page = m_ui->pc->currentWidget();
    if (page == m_ui->tsHistory)
        m_ui->historyPage->Show(CurrentTraffic);
    else if (page == m_ui->tsInterfaces)
        m_ui->interfacesPage->Show();
    else if (page == m_ui->tsUsage)
        m_ui->usagePage->Show(CurrentTraffic);
}

int TMainForm::TabOf(const TTraffic* traffic) const
{
    const TTabSet& tabs = *m_ui->TrafficTabs;
    for (int i = 0; i < tabs.count(); ++i)
        if (tabs.Object<TTraffic>(i) == traffic)
            return i;
    return -1;
}

void TMainForm::OpenRecord(const TTraffic* record)
{
    const int tab = TabOf(record);
    if (tab < 0)
        return;
    m_ui->TrafficTabs->setTabIndex(tab);
    m_ui->pc->setCurrentWidget(m_ui->tsTraffic);
}

// As Remove would, one after another, but in one pass: the tabs and records go together,
// and the selection lands where the last of those removals would step back to.
void TMainForm::btnRemoveDisconnectedClick()
{
    TTabSet& tabs = *m_ui->TrafficTabs;
    std::vector<bool> going(static_cast<std::size_t>(tabs.count()));
    std::unordered_set<const TTraffic*> gone;
    int last = -1;
    for (int i = 0; i < tabs.count(); ++i)
        if (const TTraffic* record = tabs.Object<TTraffic>(i); record && !record->Connected) {
            going[static_cast<std::size_t>(i)] = true;
            gone.insert(record);
            last = i;
        }
    if (gone.empty()) {
        ShowPages();
        return;
    }
    // The last removal finds the others gone: its tab stands at last - (gone - 1), and the
    // selection steps back from there, from the first tab to the last.
    const int left = tabs.count() - static_cast<int>(gone.size());
    const int at = std::min(last - static_cast<int>(gone.size() - 1), left - 1);
    const int target = left < 2 ? left - 1 : at > 0 ? at - 1 : left - 1;
    if (gone.count(CurrentTraffic))
        CurrentTraffic = nullptr;
    tabs.DeleteTabs(going);
    m_poll->Records().RemoveIf([&gone](const TTraffic& record) { return gone.count(&record) > 0; });
    // A selected tab that stayed is still current; one that went left the index at -1.
    if (target >= 0)
        tabs.setTabIndex(target);
    ShowCurrentAdapter();
    ShowPages();
}

void TMainForm::ledAdapterDescriptionChange()
{
    TLabeledEdit& field = *m_ui->ledAdapterDescription;
    field.setHint(field.text());
    // The field's client width: its flat border takes one pixel on either side.
    const int clientWidth = field.width() - 2;
    field.setShowHint(QFontMetrics(font()).horizontalAdvance(field.text()) > clientWidth);
}

void TMainForm::FreezeButtonClick()
{
    if (CurrentTraffic)
        CurrentTraffic->Freeze();
}

void TMainForm::UnFreezeButtonClick()
{
    if (CurrentTraffic)
        CurrentTraffic->Unfreeze();
}

void TMainForm::ClearCountersButtonClick()
{
    if (!CurrentTraffic)
        return;
    CurrentTraffic->ClearCounters();
    ShowCurrentAdapter();
}

void TMainForm::RemoveInactiveButtonClick()
{
    if (!CurrentTraffic)
        return;
    if (!CurrentTraffic->Connected) {
        TTabSet& tabs = *m_ui->TrafficTabs;
        const TTraffic& removed = *CurrentTraffic;
        CurrentTraffic = nullptr;
        tabs.DeleteTab(tabs.TabIndex());
        m_poll->Records().Remove(removed);
        tabs.SelectPrevious();
        // Stepping back needs two tabs; the one tab left must not lose its record to the
        // clearing of an empty view, so it is made current here.
        if (!CurrentTraffic && tabs.count() > 0) {
            bool allow = true;
            TrafficTabsChange(tabs.TabIndex(), allow);
        }
    }
    ShowCurrentAdapter();
}

void TMainForm::ExitButtonClick()
{
    close();
}

void TMainForm::cbOnTopClick()
{
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_ui->cbOnTop->isChecked());
    // Changing a window flag hides the window.
    if (shown)
        show();
}

// Without the compact window, hiding would leave no window to come back from.
void TMainForm::b_monClick()
{
    if (!form_monitoring)
        return;
    form_monitoring->SetTaskBarEntry(TTaskBarEntry::Own);
    look::ShowInFront(form_monitoring);
    hide();
}

QString TMainForm::TotalINText() const
{
    return m_ui->ledTotalIN->text();
}

QString TMainForm::TotalOUTText() const
{
    return m_ui->ledTotalOUT->text();
}

// Enter goes to the focused button, else to the default button Exit.
void TMainForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isVisible())
        focused->click();
    else if (m_ui->ExitButton->isVisible() && m_ui->ExitButton->isEnabled())
        m_ui->ExitButton->click();
}

// Centred the first time only; shown again later, it comes back where it was.
void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    if (QScreen* display = screen())
        move(display->availableGeometry().center() - frameGeometry().center() + pos());
}
