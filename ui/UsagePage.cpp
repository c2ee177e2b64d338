#include "ui/UsagePage.h"

#include "ui_UsagePage.h"

#include "traffic/TrafficUnit.h"
#include "ui/ErrorReport.h"
#include "ui/LabeledEdit.h"
#include "ui/Look.h"
#include "ui/UsageChart.h"
#include "ui/UsageKeeping.h"
#include "usage/UsageStore.h"

#include <QDate>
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

enum TScope { AllInterfaces = 0, ShownInterface = 1 };

// The limit's units, as the value fields name them.
constexpr std::array<std::pair<const char*, int>, 3> LimitUnits{{{"MB", 20}, {"GB", 30}, {"TB", 40}}};

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Bytes(std::uint64_t bytes)
{
    return Text(BytesToStr(bytes));
}

QDate QDateOf(TDate date)
{
    return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                 static_cast<int>(static_cast<unsigned>(date.day())));
}

// Exact bytes, grouped by the locale: "IN 1,234,567 bytes, OUT 89 bytes".
QString ExactText(const TUsageAmount& amount)
{
    const QLocale locale;
    return QStringLiteral("IN %1 bytes, OUT %2 bytes")
        .arg(locale.toString(static_cast<qulonglong>(amount.In)), locale.toString(static_cast<qulonglong>(amount.Out)));
}

// "Mar 2026" for calendar months, else the month's first and last day.
QString MonthText(const TBillingMonth& month)
{
    const QLocale locale;
    if (static_cast<unsigned>(month.First.day()) == 1)
        return locale.toString(QDateOf(month.First), QStringLiteral("MMM yyyy"));
    return locale.toString(QDateOf(month.First), QStringLiteral("d MMM")) + QStringLiteral(" – ") +
           locale.toString(QDateOf(month.Last), QStringLiteral("d MMM"));
}

} // namespace

TUsagePage::TUsagePage(QWidget* parent) : QWidget(parent) {}

TUsagePage::~TUsagePage() = default;

void TUsagePage::Build()
{
    if (m_ui)
        return;
    m_ui = look::MadeForm<Ui::UsagePage>(this);
    m_ui->cbUsageScope->addItems(
        {QStringLiteral("All interfaces"), QStringLiteral("The interface on the Monitor page")});
    for (const auto& [name, shift] : LimitUnits)
        m_ui->cbLimitUnit->addItem(QString::fromLatin1(name), shift);
    m_ui->cbLimitUnit->setCurrentIndex(1);
    m_ui->twMonths->setColumnCount(3);
    m_ui->twMonths->setHorizontalHeaderLabels({QStringLiteral("Month"), QStringLiteral("IN"), QStringLiteral("OUT")});
    m_ui->twMonths->verticalHeader()->hide();

    connect(m_ui->cbKeepUsage, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::cbKeepUsageClick));
    connect(m_ui->cbStartWithDesktop, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::cbStartWithDesktopClick));
    connect(m_ui->sbMonthStart, &QSpinBox::valueChanged, this, Guarded(this, &TUsagePage::sbMonthStartChange));
    // The amount's spin box says a value once it is entered, not at every digit typed: a
    // limit of 1 on the way to 100 must not warn.
    connect(m_ui->cbLimit, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::LimitChange));
    connect(m_ui->sbLimit, &QSpinBox::valueChanged, this, Guarded(this, &TUsagePage::LimitChange));
    connect(m_ui->cbLimitUnit, &QComboBox::activated, this, Guarded(this, &TUsagePage::LimitChange));
    connect(m_ui->btnExport, &QPushButton::clicked, this, Guarded(this, &TUsagePage::btnExportClick));
    connect(m_ui->cbUsageScope, &QComboBox::activated, this, Guarded(this, &TUsagePage::cbUsageScopeChange));
    ApplyLook();
    look::KeepCaptionsApart(this);
    FitBottom();
    ShowSwitch();
    look::ShowBuiltChildren(this);
}

void TUsagePage::SetKeeping(TUsageKeeping* keeping)
{
    m_keeping = keeping;
    m_stale = true;
    if (m_keeping) {
        connect(m_keeping, &TUsageKeeping::Changed, this, &TUsagePage::StoreChanged);
        connect(m_keeping, &TUsageKeeping::StatusChanged, this, &TUsagePage::StoreChanged);
    }
    if (m_ui)
        ShowSwitch();
}

void TUsagePage::ApplyLook()
{
    const QFont valueFont = look::ValueFont();
    for (TLabeledEdit* field : findChildren<TLabeledEdit*>()) {
        field->setFont(valueFont);
        field->setReadOnly(true);
    }
    m_ui->twMonths->setFont(valueFont);
    m_ui->twMonths->horizontalHeader()->setFont(font());
    m_ui->twMonths->verticalHeader()->setDefaultSectionSize(QFontMetrics(valueFont).height() + 4);
    m_ui->twMonths->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // "15 Feb – 14 Mar" and "1,023.99 TB" in the room beside the scroll bar.
    const QFontMetrics metrics(valueFont);
    m_ui->twMonths->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("15 Feb – 14 Mar")) + 8);
    m_ui->twMonths->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("1,023.99 TB")) + 8);
    m_ui->twMonths->horizontalHeader()->setMinimumSectionSize(8);
    m_ui->twMonths->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ui->twMonths->setAccessibleName(QStringLiteral("Last 12 months"));
    m_ui->chartDays->setAccessibleName(QStringLiteral("Last 31 days"));
    // A palette, not a style sheet: the Windows build carries no style-sheet engine.
    QPalette alert = m_ui->lblUsageStatus->palette();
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
    QWidget& body = *m_ui->usageBody;
    body.resize(width(), std::max(0, height() - body.y()));
    for (QWidget* bottom : std::initializer_list<QWidget*>{m_ui->chartDays, m_ui->twMonths})
        bottom->resize(bottom->width(), std::max(40, body.height() - bottom->y() - 2));
}

std::uint64_t TUsagePage::LimitBytes(int amount, int unit)
{
    const int shift = LimitUnits[static_cast<std::size_t>(std::clamp(unit, 0, 2))].second;
    return static_cast<std::uint64_t>(std::max(amount, 0)) << shift;
}

void TUsagePage::StoreChanged()
{
    m_stale = true;
    // Hidden, the page reads nothing until it is shown again.
    if (m_ui && isVisible())
        Reload();
}

void TUsagePage::Show(const TTraffic* shown)
{
    Build();
    if (!m_keeping)
        return;
    m_shownIndex = shown ? std::optional<std::uint32_t>(shown->InterfaceIndex) : std::nullopt;
    std::string identity;
    if (m_shownIndex && m_ui->cbUsageScope->currentIndex() == ShownInterface)
        identity = m_keeping->IdentityOf(*m_shownIndex);
    const TUsageClock& clock = m_keeping->Clock();
    const TDate today = clock.LocalDate(clock.Now());
    if (!m_stale && m_day == today && identity == m_identity)
        return;
    m_identity = std::move(identity);
    m_day = today;
    Reload();
}

// The switch and the store's place and state, which show whether or not it is kept.
void TUsagePage::ShowSwitch()
{
    const TUsageStore* store = m_keeping ? m_keeping->Store() : nullptr;
    const bool kept = store != nullptr;
    m_ui->cbKeepUsage->setEnabled(m_keeping != nullptr);
    m_ui->cbStartWithDesktop->setEnabled(m_keeping != nullptr);
    m_ui->cbKeepUsage->setChecked(kept);
    m_ui->cbStartWithDesktop->setChecked(m_keeping && m_keeping->StartsWithDesktop());
    const QString file = m_keeping ? QDir::toNativeSeparators(m_keeping->StoreFile()) : QString();
    look::SetLabelText(m_ui->lblUsageFile, file.isEmpty() ? QString()
                                           : kept         ? QStringLiteral("Kept in %1").arg(file)
                                                          : QStringLiteral("Would be kept in %1").arg(file));
    m_ui->lblUsageFile->setToolTip(file);
    const QString problem = m_keeping ? m_keeping->Problem() : QString();
    look::SetLabelText(m_ui->lblUsageStatus, problem);
    m_ui->lblUsageStatus->setToolTip(problem);
    m_ui->lblUsageOff->setVisible(!kept);
    m_ui->usageBody->setVisible(kept);
}

void TUsagePage::Reload()
{
    m_stale = false;
    ShowSwitch();
    const TUsageStore* store = m_keeping ? m_keeping->Store() : nullptr;
    if (!store)
        return;
    const bool writable = store->IsWritable();
    for (QWidget* setting :
         std::initializer_list<QWidget*>{m_ui->sbMonthStart, m_ui->cbLimit, m_ui->sbLimit, m_ui->cbLimitUnit})
        setting->setEnabled(writable);
    m_ui->btnExport->setEnabled(store->State() != TStoreState::Closed);

    const TUsageClock& clock = m_keeping->Clock();
    const TDate today = m_day.value_or(clock.LocalDate(clock.Now()));
    // A read-only copy's own counts are the writer's too: only the store's figures show.
    const TUsageMeter* pending = writable ? &m_keeping->Meter() : nullptr;
    const bool one = m_ui->cbUsageScope->currentIndex() == ShownInterface;
    // One interface asked for and none shown: nothing to read.
    const bool none = one && m_identity.empty();
    const std::string* identity = one ? &m_identity : nullptr;

    const std::uint32_t startDay = store->MonthStartDay();
    {
        const QSignalBlocker blocker(m_ui->sbMonthStart);
        m_ui->sbMonthStart->setValue(static_cast<int>(startDay));
    }
    const TBillingMonth thisMonth = BillingMonthOf(today, startDay);
    const TBillingMonth lastMonth = BillingMonthBefore(thisMonth, startDay);
    const auto amount = [&](TDate first, TDate last) -> std::optional<TUsageAmount> {
        if (none)
            return std::nullopt;
        return store->Total(first, last, identity, pending);
    };
    const std::array<std::pair<std::optional<TUsageAmount>, std::array<TLabeledEdit*, 3>>, 4> rows{{
        {amount(today, today), {m_ui->ledTodayIN, m_ui->ledTodayOUT, m_ui->ledTodayBoth}},
        {amount(AddDays(today, -1), AddDays(today, -1)),
         {m_ui->ledYesterdayIN, m_ui->ledYesterdayOUT, m_ui->ledYesterdayBoth}},
        {amount(thisMonth.First, thisMonth.Last),
         {m_ui->ledThisMonthIN, m_ui->ledThisMonthOUT, m_ui->ledThisMonthBoth}},
        {amount(lastMonth.First, lastMonth.Last),
         {m_ui->ledLastMonthIN, m_ui->ledLastMonthOUT, m_ui->ledLastMonthBoth}},
    }};
    for (const auto& [value, fields] : rows) {
        look::SetFieldText(fields[0], value ? Bytes(value->In) : QString());
        look::SetFieldText(fields[1], value ? Bytes(value->Out) : QString());
        look::SetFieldText(fields[2], value ? Bytes(value->Both()) : QString());
        for (TLabeledEdit* field : fields)
            field->setToolTip(value ? ExactText(*value) : QString());
    }

    std::vector<TChartDay> chart;
    if (const auto days = none ? std::nullopt : store->LastDays(today, 31, identity, pending)) {
        chart.reserve(days->size());
        const QLocale locale;
        for (const TDayAmount& day : *days)
            chart.push_back({day.Amount.In, day.Amount.Out,
                             locale.toString(QDateOf(day.Date), QLocale::ShortFormat) + QStringLiteral(": ") +
                                 ExactText(day.Amount)});
    }
    m_ui->chartDays->SetDays(std::move(chart));

    QTableWidget& table = *m_ui->twMonths;
    const auto months = none ? std::nullopt : store->LastBillingMonths(today, 12, identity, pending);
    table.setRowCount(months ? static_cast<int>(months->size()) : 0);
    if (months) {
        const QLocale locale;
        // Newest first.
        int row = 0;
        for (auto month = months->rbegin(); month != months->rend(); ++month, ++row) {
            const QString tip = locale.toString(QDateOf(month->Month.First), QLocale::ShortFormat) +
                                QStringLiteral(" – ") +
                                locale.toString(QDateOf(month->Month.Last), QLocale::ShortFormat) +
                                QStringLiteral(": ") + ExactText(month->Amount);
            const std::array<QString, 3> texts{MonthText(month->Month), Bytes(month->Amount.In),
                                               Bytes(month->Amount.Out)};
            for (int column = 0; column < 3; ++column) {
                auto* item = new QTableWidgetItem(texts[static_cast<std::size_t>(column)]);
                item->setToolTip(tip);
                if (column > 0)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                item->setForeground(column == 1   ? QColor(255, 0, 0)
                                    : column == 2 ? QColor(0, 0, 255)
                                                  : QColor(0, 0, 0));
                table.setItem(row, column, item);
            }
        }
    }

    // The limit is the whole machine's: all interfaces together, whatever the page shows.
    const std::optional<TUsageAmount> used = store->Total(thisMonth.First, thisMonth.Last, nullptr, pending);
    ShowLimit(store->MonthlyLimit(), used ? std::optional<std::uint64_t>(used->Both()) : std::nullopt);
    // A store that cannot be read has no limit to tell of either.
    if (store->State() == TStoreState::Closed)
        look::SetLabelText(m_ui->lblLimit, QString());
}

void TUsagePage::ShowLimit(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> used)
{
    {
        const QSignalBlocker amount(m_ui->sbLimit);
        const QSignalBlocker unit(m_ui->cbLimitUnit);
        m_ui->cbLimit->setChecked(limit.has_value());
        if (limit) {
            // The largest unit the limit is a whole number of; else megabytes, rounded up.
            int index = 0;
            for (int i = static_cast<int>(LimitUnits.size()) - 1; i >= 0; --i)
                if (*limit % (std::uint64_t{1} << LimitUnits[static_cast<std::size_t>(i)].second) == 0) {
                    index = i;
                    break;
                }
            const int shift = LimitUnits[static_cast<std::size_t>(index)].second;
            const std::uint64_t whole = (*limit + (std::uint64_t{1} << shift) - 1) >> shift;
            m_ui->cbLimitUnit->setCurrentIndex(index);
            m_ui->sbLimit->setValue(static_cast<int>(std::min<std::uint64_t>(whole, 999'999)));
        }
    }
    m_ui->sbLimit->setEnabled(m_ui->sbLimit->isEnabled() && limit.has_value());
    m_ui->cbLimitUnit->setEnabled(m_ui->cbLimitUnit->isEnabled() && limit.has_value());
    m_ui->pbLimit->setVisible(limit.has_value());
    if (!limit || !used) {
        m_ui->pbLimit->setValue(0);
        look::SetLabelText(m_ui->lblLimit, limit ? QString() : QStringLiteral("No monthly limit is set."));
        return;
    }
    const std::uint64_t percent = *used >= *limit ? 100 * (*used / *limit) : *used * 100 / *limit;
    m_ui->pbLimit->setValue(static_cast<int>(std::min<std::uint64_t>(percent, 100)));
    look::SetLabelText(m_ui->lblLimit,
                       QStringLiteral("%1 of %2 used this month (%3 %)")
                           .arg(Bytes(*used), Bytes(*limit), QLocale().toString(static_cast<qulonglong>(percent))));
}

void TUsagePage::cbKeepUsageClick(bool checked)
{
    if (!m_keeping)
        return;
    if (checked) {
        m_keeping->SetKeeping(true);
    } else {
        const auto answer = QMessageBox::question(
            this, ApplicationTitleText(),
            QStringLiteral("Stop keeping daily totals and delete every day kept so far?\n\n%1 will be deleted.")
                .arg(QDir::toNativeSeparators(m_keeping->StoreFile())),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            m_keeping->SetKeeping(false);
    }
    m_stale = true;
    Reload();
}

void TUsagePage::cbStartWithDesktopClick(bool checked)
{
    if (!m_keeping)
        return;
    QString error;
    if (!m_keeping->SetStartWithDesktop(checked, error))
        QMessageBox::warning(this, ApplicationTitleText(), error);
    m_ui->cbStartWithDesktop->setChecked(m_keeping->StartsWithDesktop());
}

void TUsagePage::sbMonthStartChange(int day)
{
    if (m_keeping)
        m_keeping->SetMonthStartDay(static_cast<std::uint32_t>(day));
}

void TUsagePage::LimitChange()
{
    if (!m_keeping)
        return;
    std::optional<std::uint64_t> limit;
    if (m_ui->cbLimit->isChecked())
        limit = LimitBytes(m_ui->sbLimit->value(), m_ui->cbLimitUnit->currentIndex());
    m_keeping->SetMonthlyLimit(limit);
}

void TUsagePage::btnExportClick()
{
    if (!m_keeping)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export daily usage"),
                                                      folder + QStringLiteral("/webmonitor-usage.csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (file.isEmpty())
        return;
    QString error;
    if (!m_keeping->ExportCsv(file, error))
        QMessageBox::warning(this, ApplicationTitleText(), error);
}

void TUsagePage::cbUsageScopeChange(int scope)
{
    if (!m_keeping)
        return;
    m_identity = scope == ShownInterface && m_shownIndex ? m_keeping->IdentityOf(*m_shownIndex) : std::string();
    Reload();
}
