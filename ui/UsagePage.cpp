/*
 * The Usage page shows the kept traffic totals for one scope: the metered links, the Monitor
 * page's interface, or any interface the store keeps. It also holds the switches for keeping, for
 * starting at log-in, for the month's start day, for the limit and for the CSV export. Build makes
 * the form once and wires each control to a handler; SetKeeper hands over the keeper and the start
 * entry; Show records the Monitor page's interface and calls Reload. Reload refreshes the switch,
 * reads the figures for the chosen scope and refills the scope list only after a change. It then
 * passes the same figures to ShowFields, ShowCharts, ShowMonths and ShowLimit, which clear their
 * views when there are none. Each handler acts on the keeper and then calls Reload, so the page
 * always shows what the keeper now holds.
 */
#include "ui/UsagePage.h"

#include "ui_UsagePage.h"

#include "traffic/TrafficUnit.h"
#include "ui/ErrorReport.h"
#include "ui/LabeledEdit.h"
#include "ui/LimitBar.h"
#include "ui/LimitDialog.h"
#include "ui/Look.h"
#include "ui/PathText.h"
#include "ui/StartEntry.h"
#include "ui/UsageChart.h"
#include "usage/UsageKeeper.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The scope combo's first two entries; the interfaces the store keeps follow them.
enum TScope { MeteredLinks = 0, ShownInterface = 1, FirstKept = 2 };

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Bytes in the rounded, unit-bearing form of BytesToStr, as a QString.
QString Bytes(std::uint64_t bytes)
{
    return Text(BytesToStr(bytes));
}

// The month and day are cast through unsigned before int, as QDate takes plain ints for all three
// parts.
QDate QDateOf(TDate date)
{
    return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                 static_cast<int>(static_cast<unsigned>(date.day())));
}

// The short date format of the default locale, so the user's own order of day, month and year.
QString LocaleDate(TDate date)
{
    return QLocale().toString(QDateOf(date), QLocale::ShortFormat);
}

// Exact bytes, grouped by the locale: "IN 1,234,567 bytes, OUT 89 bytes".
QString ExactText(const TUsageAmount& amount)
{
    // The qulonglong overload keeps 64-bit counts whole and lets the locale add its group
    // separators.
    const QLocale locale;
    return QStringLiteral("IN %1 bytes, OUT %2 bytes")
        .arg(locale.toString(static_cast<qulonglong>(amount.In)), locale.toString(static_cast<qulonglong>(amount.Out)));
}

// A calendar month by its name and year ("Nov 2026"), a billing month by its first and last
// day in the locale's own short dates.
QString MonthText(const TBillingMonth& month)
{
    const QLocale locale;
    // A month that begins on day 1 is taken as a calendar month; one that begins on the 15th shows
    // as its two short dates joined by a dash.
    if (static_cast<unsigned>(month.First.day()) == 1)
        return locale.toString(QDateOf(month.First), QStringLiteral("MMM yyyy"));
    return LocaleDate(month.First) + QStringLiteral(" – ") + LocaleDate(month.Last);
}

// How the page names an interface: its name, with its description where that says more.
QString InterfaceText(const TUsageInterface& interface)
{
    // A description that only repeats the name is dropped, so "eth0" described as "eth0" shows as
    // just "eth0".
    const QString name = Text(ShortName(interface));
    const QString description = Text(interface.Description);
    return description.isEmpty() || description == name ? name : QStringLiteral("%1 (%2)").arg(name, description);
}

} // namespace

TUsagePage::TUsagePage(QWidget* parent) : QWidget(parent) {}

TUsagePage::~TUsagePage() = default;

void TUsagePage::Build()
{
    // Returns at once once the form exists, so Show can call Build on every poll without
    // rebuilding the form or connecting the signals twice.
    if (m_ui)
        return;
    m_ui = look::MadeForm<Ui::UsagePage>(this);
    // Three columns: the month's name, then its IN and OUT amounts, which ShowMonths sizes.
    m_ui->twMonths->setColumnCount(3);
    m_ui->twMonths->setHorizontalHeaderLabels({QStringLiteral("Month"), QStringLiteral("IN"), QStringLiteral("OUT")});
    m_ui->twMonths->verticalHeader()->hide();

    connect(m_ui->cbKeepUsage, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::cbKeepUsageClick));
    connect(m_ui->cbStartWithDesktop, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::cbStartWithDesktopClick));
    connect(m_ui->sbMonthStart, &QSpinBox::valueChanged, this, Guarded(this, &TUsagePage::sbMonthStartChange));
    connect(m_ui->btnLimit, &QPushButton::clicked, this, Guarded(this, &TUsagePage::btnLimitClick));
    connect(m_ui->btnExport, &QPushButton::clicked, this, Guarded(this, &TUsagePage::btnExportClick));
    connect(m_ui->cbUsageScope, &QComboBox::activated, this, Guarded(this, &TUsagePage::cbUsageScopeChange));
    // ShowSwitch runs last, so a page built before SetKeeper shows its switches disabled and the
    // usage body hidden.
    ApplyLook();
    look::KeepCaptionsApart(this);
    FitBottom();
    ShowSwitch();
    look::ShowBuiltChildren(this);
}

void TUsagePage::SetKeeper(TUsageKeeper* keeper, TStartEntry* startEntry)
{
    m_keeper = keeper;
    m_startEntry = startEntry;
    // Forgetting the revision makes the next Reload refill the scope list for the new keeper, even
    // if its revision matches the old keeper's.
    m_revision.reset();
    // Before Build there are no widgets to set; Build calls ShowSwitch itself.
    if (m_ui)
        ShowSwitch();
}

void TUsagePage::ApplyLook()
{
    const QFont valueFont = look::ValueFont();
    // Every labelled field on the page only displays values, so each is made read-only and set in
    // the value font.
    for (TLabeledEdit* field : findChildren<TLabeledEdit*>()) {
        field->setFont(valueFont);
        field->setReadOnly(true);
    }
    QTableWidget& months = *m_ui->twMonths;
    months.setFont(valueFont);
    months.horizontalHeader()->setFont(look::PinnedWindowFont());
    // Rows are four pixels taller than a line of the value font.
    months.verticalHeader()->setDefaultSectionSize(QFontMetrics(valueFont).height() + 4);
    months.horizontalHeader()->setMinimumSectionSize(8);
    // The month column takes whatever width the two amount columns leave.
    months.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    months.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    months.setAccessibleName(QStringLiteral("Last 12 months"));
    m_ui->chartDays->setAccessibleName(QStringLiteral("Last 31 days"));
    m_ui->chartHours->setAccessibleName(QStringLiteral("Hours of yesterday and today"));
    // The forecast's lines in the narrow face: an amount and a date with its year on one line.
    m_ui->lblForecast->setFont(look::NarrowFont(11));
    // A palette, not a style sheet: the Windows build carries no style-sheet engine.
    QPalette alert = m_ui->lblUsageStatus->palette();
    // A dark red, so the store's problems stand out from the other labels.
    alert.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    m_ui->lblUsageStatus->setPalette(alert);
    // A screen reader says a field by its row and column, as a sighted user reads them.
    const std::array<QLabel*, 4> rows{m_ui->lblToday, m_ui->lblYesterday, m_ui->lblThisMonth, m_ui->lblLastMonth};
    const std::array<std::array<TLabeledEdit*, 3>, 4> fields{{
        {m_ui->ledTodayIN, m_ui->ledTodayOUT, m_ui->ledTodayBoth},
        {m_ui->ledYesterdayIN, m_ui->ledYesterdayOUT, m_ui->ledYesterdayBoth},
        {m_ui->ledThisMonthIN, m_ui->ledThisMonthOUT, m_ui->ledThisMonthBoth},
        {m_ui->ledLastMonthIN, m_ui->ledLastMonthOUT, m_ui->ledLastMonthBoth},
    }};
    // Each field is named by its row's label and by its column's caption, taken from the first
    // row's field. For example, Today and IN give "Today, IN".
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 3; ++c)
            fields[r][c]->setAccessibleName(rows[r]->text() + QStringLiteral(", ") + fields[0][c]->labelText());
}

void TUsagePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitBottom();
}

void TUsagePage::FitBottom()
{
    if (!m_ui)
        return;
    // The views reach down to the page's bottom, which is lower while the Monitor page's
    // buttons are hidden; every frame stays whole inside it.
    QWidget& body = *m_ui->usageBody;
    // The body spans the page's width and reaches from its own top to the page's bottom; its
    // height never goes below zero.
    body.resize(width(), std::max(0, height() - body.y()));
    QTabWidget& views = *m_ui->usageViews;
    // The tab views keep at least 60 pixels and stop 2 pixels above the body's bottom.
    views.resize(views.width(), std::max(60, body.height() - views.y() - 2));
}

void TUsagePage::Show(const TTraffic* shown)
{
    // The form is built even without a keeper, so the page can show that usage is not kept.
    Build();
    if (!m_keeper)
        return;
    // A null traffic means the Monitor page shows no interface, and the scope list then says
    // "none" for it.
    m_shownIndex = shown ? std::optional<std::uint32_t>(shown->InterfaceIndex) : std::nullopt;
    // Every poll while the page is shown: what is counted but not yet written shows too.
    Reload();
}

// The switch and the store's place and state, which show whether or not it is kept.
void TUsagePage::ShowSwitch()
{
    // Without a keeper nothing counts as kept, and the switch is disabled.
    const bool kept = m_keeper && m_keeper->Kept();
    m_ui->cbKeepUsage->setEnabled(m_keeper != nullptr);
    m_ui->cbKeepUsage->setChecked(kept);
    ShowStartEntry();
    const QString file =
        m_keeper && !m_keeper->File().empty() ? QDir::toNativeSeparators(TextOf(m_keeper->File())) : QString();
    QString where;
    // Three cases: a keeper with no file says why there is nowhere to keep usage; a known file
    // says where usage is or would be kept; no keeper leaves the line empty.
    if (m_keeper && file.isEmpty())
        where = QStringLiteral("There is nowhere to keep usage: %1.").arg(Text(m_keeper->Nowhere()));
    else if (!file.isEmpty())
        where = kept ? QStringLiteral("Kept in %1").arg(file) : QStringLiteral("Would be kept in %1").arg(file);
    look::SetElidedText(m_ui->lblUsageFile, where);
    // What the store's state must say, else the last limit warning while it holds.
    QString status;
    // A problem with the store takes precedence over the last limit notice.
    if (m_keeper)
        status = Text(m_keeper->Problem().empty() ? m_keeper->Notice() : m_keeper->Problem());
    look::SetElidedText(m_ui->lblUsageStatus, status);
    // Exactly one of the two is shown: the "off" label while not kept, the body while kept.
    m_ui->lblUsageOff->setVisible(!kept);
    m_ui->usageBody->setVisible(kept);
}

// The scopes: the metered links, the interface on the Monitor page, and every interface the
// store keeps, present now or not; each named, long names cut in the middle.
void TUsagePage::FillScopes(const TUsageFigures* figures)
{
    QComboBox& scope = *m_ui->cbUsageScope;
    // Blocks the combo's signals while its items change, so the rebuild does not feed back into
    // the handlers.
    const QSignalBlocker blocker(scope);
    // The index and the identity are taken before any item changes; they decide which entry is
    // chosen afterwards.
    const int wanted = scope.currentIndex();
    const QString chosen = scope.currentData().toString();
    std::vector<std::pair<QString, QString>> items; // text, identity
    items.emplace_back(QStringLiteral("Metered links: %1")
                           .arg(figures && !figures->Metered.empty() ? Text(figures->Metered) : QStringLiteral("none")),
                       QString());
    // Only the identity is known here, so ShortName gets an interface record that carries just
    // that identity.
    const std::string shown = m_shownIndex ? m_keeper->IdentityOf(*m_shownIndex) : std::string();
    items.emplace_back(QStringLiteral("On the Monitor page: %1")
                           .arg(shown.empty() ? QStringLiteral("none") : Text(ShortName({shown, {}, {}, false, {}}))),
                       QString());
    const auto present = m_keeper->Present();
    // With no interfaces kept, or none readable, the list holds only the two fixed entries.
    for (const TUsageInterface& interface : m_keeper->Interfaces().value_or(std::vector<TUsageInterface>{}))
        items.emplace_back(InterfaceText(interface) +
                               (present.contains(interface.Identity) ? QString() : QStringLiteral(" (not present)")),
                           Text(interface.Identity));
    const QFontMetrics metrics(scope.font());
    // Texts are cut to the combo's width less 24 pixels.
    const int room = scope.width() - 24;
    int index = 0;
    for (const auto& [text, identity] : items) {
        const QString shownText = metrics.elidedText(text, Qt::ElideMiddle, room);
        // Existing items are reused, and their text is set only when it differs; the full, uncut
        // text goes to the item's tool tip.
        if (index < scope.count()) {
            if (scope.itemText(index) != shownText)
                scope.setItemText(index, shownText);
            scope.setItemData(index, identity);
        } else {
            scope.addItem(shownText, identity);
        }
        scope.setItemData(index, text, Qt::ToolTipRole);
        ++index;
    }
    // Items past the new list's end are removed from the end backwards.
    while (scope.count() > index)
        scope.removeItem(scope.count() - 1);
    // The same interface stays chosen, wherever the list put it now.
    int select = wanted < FirstKept ? std::max(wanted, 0) : scope.findData(chosen);
    if (select < 0)
        select = MeteredLinks;
    scope.setCurrentIndex(select);
    scope.setToolTip(scope.itemData(select, Qt::ToolTipRole).toString());
}

void TUsagePage::Reload()
{
    ShowSwitch();
    if (!m_keeper || !m_keeper->Kept())
        return;
    // A read-only store disables the settings; the export needs only a store that is not closed.
    const bool writable = m_keeper->Writable();
    for (QWidget* setting : std::initializer_list<QWidget*>{m_ui->sbMonthStart, m_ui->btnLimit})
        setting->setEnabled(writable);
    m_ui->btnExport->setEnabled(m_keeper->State() != TStoreState::Closed);

    // On the first Reload the combo is empty and its index is -1, which counts as the metered
    // links.
    const int scope = m_ui->cbUsageScope->currentIndex();
    std::string identity;
    // The Monitor page's scope with no interface shown still passes an empty identity rather than
    // a null pointer.
    if (scope == ShownInterface)
        identity = m_shownIndex ? m_keeper->IdentityOf(*m_shownIndex) : std::string();
    else if (scope >= FirstKept)
        identity = m_ui->cbUsageScope->currentData().toString().toStdString();
    // A null identity asks for the metered links; any other scope asks for that one interface.
    const std::optional<TUsageFigures> figures = m_keeper->Figures(scope <= MeteredLinks ? nullptr : &identity);
    // The list of scopes after a change of the store, or of the interface shown.
    if (m_revision != m_keeper->Revision() || m_scopeShown != m_shownIndex || m_ui->cbUsageScope->count() == 0) {
        m_revision = m_keeper->Revision();
        m_scopeShown = m_shownIndex;
        FillScopes(figures ? &*figures : nullptr);
    }
    // The signals are blocked so that showing the stored day does not call sbMonthStartChange and
    // write that day back.
    if (figures) {
        const QSignalBlocker blocker(m_ui->sbMonthStart);
        m_ui->sbMonthStart->setValue(static_cast<int>(figures->MonthStartDay));
    }
    // All four views run even without figures, and then they clear what they show.
    ShowFields(figures);
    ShowCharts(figures);
    ShowMonths(figures);
    ShowLimit(figures);
}

void TUsagePage::ShowFields(const std::optional<TUsageFigures>& figures)
{
    // Picks one optional amount out of the figures through a pointer to member; without figures it
    // gives none.
    const auto shown = [&](const std::optional<TUsageAmount> TUsageFigures::*amount) {
        return figures ? (*figures).*amount : std::nullopt;
    };
    const std::array<std::pair<std::optional<TUsageAmount>, std::array<TLabeledEdit*, 3>>, 4> rows{{
        {shown(&TUsageFigures::TodayAmount), {m_ui->ledTodayIN, m_ui->ledTodayOUT, m_ui->ledTodayBoth}},
        {shown(&TUsageFigures::YesterdayAmount), {m_ui->ledYesterdayIN, m_ui->ledYesterdayOUT, m_ui->ledYesterdayBoth}},
        {shown(&TUsageFigures::ThisMonthAmount), {m_ui->ledThisMonthIN, m_ui->ledThisMonthOUT, m_ui->ledThisMonthBoth}},
        {shown(&TUsageFigures::LastMonthAmount), {m_ui->ledLastMonthIN, m_ui->ledLastMonthOUT, m_ui->ledLastMonthBoth}},
    }};
    for (const auto& [value, fields] : rows) {
        // An empty amount empties all three fields and their tool tips, rather than showing zeros.
        look::SetFieldText(fields[0], value ? Bytes(value->In) : QString());
        look::SetFieldText(fields[1], value ? Bytes(value->Out) : QString());
        look::SetFieldText(fields[2], value ? Bytes(value->Both()) : QString());
        for (TLabeledEdit* field : fields)
            field->setToolTip(value ? ExactText(*value) : QString());
    }
}

void TUsagePage::ShowCharts(const std::optional<TUsageFigures>& figures)
{
    const QLocale locale;
    std::vector<TChartBar> days;
    if (figures) {
        days.reserve(figures->Days.size());
        // One bar per day, in the order the figures give, labelled with its day of the month
        // ("14").
        for (const TDayAmount& day : figures->Days) {
            const QDate date = QDateOf(day.Date);
            QString tip = locale.toString(date, QStringLiteral("ddd ")) + LocaleDate(day.Date) + QStringLiteral(": ") +
                          ExactText(day.Amount);
            // Bytes found at start moved while no copy of the program counted: some day before.
            if (day.Found.Both() != 0)
                tip += QStringLiteral("; of these, found at start (moved while the program was not running): %1")
                           .arg(ExactText(day.Found));
            days.push_back({day.Amount.In, day.Amount.Out, QString::number(date.day()), tip, 0});
        }
    }
    m_ui->chartDays->SetBars(std::move(days));

    std::vector<TChartBar> hours;
    if (figures) {
        int group = 0;
        // Yesterday's hours form group 0 and today's group 1, in the order of the group names
        // given to SetBars below.
        for (const auto* list : {&figures->HoursYesterday, &figures->HoursToday}) {
            const QString dayName = group == 0 ? QStringLiteral("Yesterday") : QStringLiteral("Today");
            for (const THourAmount& hour : *list) {
                // The hour's count is taken as seconds since the epoch and shown in local time.
                // For example, the 14:00 hour's tip reads "Today 14:00–15:00: …" in the locale's
                // short time format.
                const QDateTime start = QDateTime::fromSecsSinceEpoch(hour.Hour.time_since_epoch().count());
                const QDateTime end = start.addSecs(3600);
                const int clock = start.time().hour();
                const QString tip = QStringLiteral("%1 %2–%3: %4")
                                        .arg(dayName, locale.toString(start.time(), QLocale::ShortFormat),
                                             locale.toString(end.time(), QLocale::ShortFormat), ExactText(hour.Amount));
                // Only hours 0, 6, 12 and 18 get a label; the others pass an empty one, so the
                // chart draws none under them.
                hours.push_back(
                    {hour.Amount.In, hour.Amount.Out, clock % 6 == 0 ? QString::number(clock) : QString(), tip, group});
            }
            ++group;
        }
    }
    m_ui->chartHours->SetBars(std::move(hours), {QStringLiteral("Yesterday"), QStringLiteral("Today")});
}

void TUsagePage::ShowMonths(const std::optional<TUsageFigures>& figures)
{
    QTableWidget& table = *m_ui->twMonths;
    // Without figures the table uses an empty list and ends up with no rows.
    const std::vector<TMonthAmount> none;
    const std::vector<TMonthAmount>& months = figures ? figures->Months : none;
    table.setRowCount(static_cast<int>(months.size()));
    const QFontMetrics metrics(table.font());
    // The amount columns are never narrower than the sample "1,023.99 TB", so they do not jump
    // between polls.
    int widest = metrics.horizontalAdvance(QStringLiteral("1,023.99 TB"));
    // Newest first.
    int row = 0;
    // Walks the months backwards, so the newest month lands in row 0.
    for (auto month = months.rbegin(); month != months.rend(); ++month, ++row) {
        const QString tip = LocaleDate(month->Month.First) + QStringLiteral(" – ") + LocaleDate(month->Month.Last) +
                            QStringLiteral(": ") + ExactText(month->Amount);
        const std::array<QString, 3> texts{MonthText(month->Month), Bytes(month->Amount.In), Bytes(month->Amount.Out)};
        for (int column = 0; column < 3; ++column) {
            const QString& text = texts[static_cast<std::size_t>(column)];
            QTableWidgetItem* item = table.item(row, column);
            // A cell is made once, right-aligned for the amounts and coloured like the charts (red
            // IN, blue OUT); later calls only update its text and tool tip.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                if (column > 0)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                item->setForeground(column == 1   ? QColor(255, 0, 0)
                                    : column == 2 ? QColor(0, 0, 255)
                                                  : QColor(0, 0, 0));
                table.setItem(row, column, item);
            }
            if (item->text() != text)
                item->setText(text);
            item->setToolTip(tip);
            if (column > 0)
                widest = std::max(widest, metrics.horizontalAdvance(text));
        }
    }
    // The amounts whole; the month takes the rest.
    for (const int column : {1, 2})
        table.setColumnWidth(column, widest + 10);
}

void TUsagePage::ShowLimit(const std::optional<TUsageFigures>& figures)
{
    const std::optional<std::uint64_t> limit = figures ? figures->Limit : std::nullopt;
    // The bar needs both a limit and a figure for what the metered links used against it.
    const bool shown = limit && figures->LimitUsed;
    m_ui->limitBar->setVisible(shown);
    if (!figures) {
        // A store that cannot be read has no limit to tell of either.
        look::SetLabelText(m_ui->lblLimit, QString());
        look::SetLabelText(m_ui->lblForecast, QString());
        return;
    }
    if (shown) {
        m_ui->limitBar->SetUse(*figures->LimitUsed, *limit);
        look::SetLabelText(m_ui->lblLimit,
                           QStringLiteral("%1 (%2 %)")
                               .arg(Text(UseOfLimitText(*figures->LimitUsed, *limit)),
                                    QLocale().toString(static_cast<qulonglong>(figures->LimitShare.Percent))));
        m_ui->lblLimit->setToolTip(QStringLiteral("This month's use of the metered links: %1 of %2 bytes")
                                       .arg(QLocale().toString(static_cast<qulonglong>(*figures->LimitUsed)),
                                            QLocale().toString(static_cast<qulonglong>(*limit))));
    } else {
        // With a limit but no use figure, the label stays empty; without a limit, it says that
        // none is set.
        look::SetLabelText(m_ui->lblLimit, limit ? QString() : QStringLiteral("No monthly limit is set."));
        m_ui->lblLimit->setToolTip(QString());
    }
    // Where the month is heading, in the limit's units where there is one.
    const TUsageForecast& forecast = figures->Forecast;
    // With a limit, the amounts are written in that limit's unit, so they compare at a glance;
    // without one, they use the usual form.
    const auto amount = [&](std::uint64_t bytes) {
        return Text(limit ? BytesInUnitOf(bytes, *limit) : BytesToStr(bytes));
    };
    QStringList lines;
    // Each line appears only when its value exists; with none of them, the label is left empty.
    if (forecast.AtMonthEnd)
        lines << QStringLiteral("At this pace: %1 by %2")
                     .arg(amount(*forecast.AtMonthEnd), LocaleDate(figures->ThisMonth.Last));
    if (forecast.Over)
        lines << QStringLiteral("Over the limit by %1").arg(amount(*forecast.Over));
    if (forecast.LimitDay)
        lines << QStringLiteral("Limit reached: %1").arg(LocaleDate(*forecast.LimitDay));
    if (forecast.LeftPerDay)
        lines << QStringLiteral("Left a day: %1").arg(amount(*forecast.LeftPerDay));
    look::SetLabelText(m_ui->lblForecast, lines.join(QLatin1Char('\n')));
    m_ui->lblForecast->setToolTip(
        QStringLiteral("The pace of this billing month so far (%1 – %2), carried on to its end.")
            .arg(LocaleDate(figures->ThisMonth.First), LocaleDate(figures->ThisMonth.Last)));
}

void TUsagePage::cbKeepUsageClick(bool checked)
{
    if (!m_keeper)
        return;
    // Turning keeping on asks nothing. Turning it off asks first only when the store can be
    // deleted, and the dialog's default answer is No.
    if (checked) {
        m_keeper->SetKeeping(true);
    } else if (!m_keeper->CanDelete()) {
        // Nothing to ask: the store stays as it is, and the page says why.
        m_keeper->SetKeeping(false);
    } else {
        const auto answer = QMessageBox::question(
            this, ApplicationTitleText(),
            QStringLiteral("Stop keeping daily totals and delete every day kept so far?\n\n%1 will be deleted.")
                .arg(QDir::toNativeSeparators(TextOf(m_keeper->File()))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            m_keeper->SetKeeping(false);
    }
    // Runs whatever the outcome, so ShowSwitch sets the box back from Kept() when the user said No
    // or the switch failed.
    Reload();
}

void TUsagePage::cbStartWithDesktopClick(bool checked)
{
    if (!m_startEntry)
        return;
    QString error;
    // On failure the error is shown, and ShowStartEntry then reads the entry again, so the box
    // matches the desktop's real entry.
    if (!m_startEntry->Set(checked, error))
        QMessageBox::warning(this, ApplicationTitleText(), error);
    ShowStartEntry();
}

// Ticked only where the entry starts this very program; the tip says what it starts.
void TUsagePage::ShowStartEntry()
{
    QCheckBox& box = *m_ui->cbStartWithDesktop;
    box.setEnabled(m_startEntry != nullptr);
    const TStartState state = m_startEntry ? m_startEntry->State() : TStartState{};
    // Ticked only for an entry that starts this program. An entry that starts another program, or
    // nothing, leaves the box clear, and its tip says what ticking would do.
    box.setChecked(state.kind == TStartState::ThisProgram);
    QString tip;
    switch (state.kind) {
    case TStartState::None:
        tip = QStringLiteral("Ticked, the desktop starts this program when you log in.");
        break;
    case TStartState::ThisProgram:
        tip = QStringLiteral("When you log in, the desktop starts this program:\n%1").arg(state.program);
        break;
    case TStartState::OtherProgram:
        tip = QStringLiteral("When you log in, the desktop starts another program:\n%1\n"
                             "Ticked, it starts this one instead.")
                  .arg(state.program);
        break;
    case TStartState::Unusable:
        tip =
            state.program.isEmpty()
                ? QStringLiteral("The desktop's entry starts nothing: %1.").arg(state.why)
                : QStringLiteral("The desktop's entry names %1, but starts nothing: %2.").arg(state.program, state.why);
        tip += QStringLiteral("\nTicked, it starts this program.");
        break;
    }
    box.setToolTip(tip);
    // The same text serves as the accessible description, so a screen reader hears what a pointer
    // shows.
    box.setAccessibleDescription(tip);
}

void TUsagePage::sbMonthStartChange(int day)
{
    if (!m_keeper)
        return;
    // Reload then sets the spin box from the figures, so it shows the day the store now holds.
    m_keeper->SetMonthStartDay(static_cast<std::uint32_t>(day));
    Reload();
}

void TUsagePage::btnLimitClick()
{
    if (!m_keeper)
        return;
    // The figures for the metered links supply the current limit for the dialog and for the
    // comparison below.
    const std::optional<TUsageFigures> figures = m_keeper->Figures(nullptr);
    TLimitDialog dialog(figures ? figures->Limit : std::nullopt,
                        m_keeper->Interfaces().value_or(std::vector<TUsageInterface>{}), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The links first, so that the limit's first check counts the right ones.
    for (const auto& [identity, counted] : dialog.CountedChanges())
        m_keeper->SetCounted(identity, counted);
    // The limit is written only when the dialog changed it.
    if (dialog.Limit() != (figures ? figures->Limit : std::nullopt))
        m_keeper->SetMonthlyLimit(dialog.Limit());
    Reload();
}

void TUsagePage::btnExportClick()
{
    if (!m_keeper)
        return;
    // The user's documents, where there are; else the home folder, never the working one.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A documents location that is empty or missing falls back to the home folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export daily usage"),
                                                      folder + QStringLiteral("/webmonitor-usage.csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (file.isEmpty())
        return;
    // As the user's spreadsheet reads it: ';' between fields where the decimal mark is a
    // comma, and UTF-8 said by its byte-order mark.
    const TCsvFormat csv{QLocale().decimalPoint() == QStringLiteral(",") ? ';' : ',', true};
    std::string error;
    // Success and failure each get their own message box; Reload then shows the store's state
    // after the pending amounts were written.
    if (m_keeper->ExportCsv(PathOf(file), csv, error))
        QMessageBox::information(
            this, ApplicationTitleText(),
            QStringLiteral("The daily usage is written to %1.").arg(QDir::toNativeSeparators(file)));
    else
        QMessageBox::warning(this, ApplicationTitleText(), Text(error));
    Reload();
}

void TUsagePage::cbUsageScopeChange(int scope)
{
    if (!m_keeper)
        return;
    // The combo's tool tip becomes the chosen item's full text, and Reload then reads the figures
    // for the new scope.
    m_ui->cbUsageScope->setToolTip(m_ui->cbUsageScope->itemData(scope, Qt::ToolTipRole).toString());
    Reload();
}
