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
        {QStringLiteral("Metered links"), QStringLiteral("The interface on the Monitor page")});
    m_ui->twMonths->setColumnCount(3);
    m_ui->twMonths->setHorizontalHeaderLabels({QStringLiteral("Month"), QStringLiteral("IN"), QStringLiteral("OUT")});
    m_ui->twMonths->verticalHeader()->hide();

    connect(m_ui->cbKeepUsage, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::cbKeepUsageClick));
    connect(m_ui->cbStartWithDesktop, &QCheckBox::clicked, this, Guarded(this, &TUsagePage::cbStartWithDesktopClick));
    connect(m_ui->sbMonthStart, &QSpinBox::valueChanged, this, Guarded(this, &TUsagePage::sbMonthStartChange));
    connect(m_ui->btnLimit, &QPushButton::clicked, this, Guarded(this, &TUsagePage::btnLimitClick));
    connect(m_ui->btnExport, &QPushButton::clicked, this, Guarded(this, &TUsagePage::btnExportClick));
    connect(m_ui->cbUsageScope, &QComboBox::activated, this, Guarded(this, &TUsagePage::cbUsageScopeChange));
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
    m_revision.reset();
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
    m_ui->twMonths->horizontalHeader()->setFont(look::PinnedWindowFont());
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

void TUsagePage::Show(const TTraffic* shown)
{
    Build();
    if (!m_keeper)
        return;
    m_shownIndex = shown ? std::optional<std::uint32_t>(shown->InterfaceIndex) : std::nullopt;
    std::string identity;
    if (m_shownIndex && m_ui->cbUsageScope->currentIndex() == ShownInterface)
        identity = m_keeper->IdentityOf(*m_shownIndex);
    const TDate today = m_keeper->Today();
    // Read again only after a change of the store or of what is asked for.
    if (m_revision == m_keeper->Revision() && m_day == today && identity == m_identity)
        return;
    m_identity = std::move(identity);
    m_day = today;
    Reload();
}

// The switch and the store's place and state, which show whether or not it is kept.
void TUsagePage::ShowSwitch()
{
    const bool kept = m_keeper && m_keeper->Kept();
    m_ui->cbKeepUsage->setEnabled(m_keeper != nullptr);
    m_ui->cbKeepUsage->setChecked(kept);
    ShowStartEntry();
    const QString file =
        m_keeper && !m_keeper->File().empty() ? QDir::toNativeSeparators(TextOf(m_keeper->File())) : QString();
    look::SetLabelText(m_ui->lblUsageFile, file.isEmpty() ? QString()
                                           : kept         ? QStringLiteral("Kept in %1").arg(file)
                                                          : QStringLiteral("Would be kept in %1").arg(file));
    m_ui->lblUsageFile->setToolTip(file);
    // What the store's state must say, else the last limit warning while it holds.
    QString status;
    if (m_keeper)
        status = Text(m_keeper->Problem().empty() ? m_keeper->Notice() : m_keeper->Problem());
    look::SetLabelText(m_ui->lblUsageStatus, status);
    m_ui->lblUsageStatus->setToolTip(status);
    m_ui->lblUsageOff->setVisible(!kept);
    m_ui->usageBody->setVisible(kept);
}

void TUsagePage::Reload()
{
    ShowSwitch();
    if (!m_keeper || !m_keeper->Kept())
        return;
    m_revision = m_keeper->Revision();
    const bool writable = m_keeper->Writable();
    for (QWidget* setting : std::initializer_list<QWidget*>{m_ui->sbMonthStart, m_ui->btnLimit})
        setting->setEnabled(writable);
    m_ui->btnExport->setEnabled(m_keeper->State() != TStoreState::Closed);

    const bool one = m_ui->cbUsageScope->currentIndex() == ShownInterface;
    const std::optional<TUsageFigures> figures = m_keeper->Figures(one ? &m_identity : nullptr);
    if (figures) {
        const QSignalBlocker blocker(m_ui->sbMonthStart);
        m_ui->sbMonthStart->setValue(static_cast<int>(figures->MonthStartDay));
    }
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
        look::SetFieldText(fields[0], value ? Bytes(value->In) : QString());
        look::SetFieldText(fields[1], value ? Bytes(value->Out) : QString());
        look::SetFieldText(fields[2], value ? Bytes(value->Both()) : QString());
        for (TLabeledEdit* field : fields)
            field->setToolTip(value ? ExactText(*value) : QString());
    }

    const QLocale locale;
    std::vector<TChartDay> chart;
    if (figures) {
        chart.reserve(figures->Days.size());
        for (const TDayAmount& day : figures->Days) {
            QString tip =
                locale.toString(QDateOf(day.Date), QLocale::ShortFormat) + QStringLiteral(": ") + ExactText(day.Amount);
            // Bytes found at start moved while no copy of the program counted: some day before.
            if (day.Found.Both() != 0)
                tip += QStringLiteral("; of these, found at start (moved while the program was not running): %1")
                           .arg(ExactText(day.Found));
            chart.push_back({day.Amount.In, day.Amount.Out, tip});
        }
    }
    m_ui->chartDays->SetDays(std::move(chart));

    QTableWidget& table = *m_ui->twMonths;
    const std::vector<TMonthAmount> noMonths;
    const std::vector<TMonthAmount>& months = figures ? figures->Months : noMonths;
    table.setRowCount(static_cast<int>(months.size()));
    // Newest first.
    int row = 0;
    for (auto month = months.rbegin(); month != months.rend(); ++month, ++row) {
        const QString tip = locale.toString(QDateOf(month->Month.First), QLocale::ShortFormat) + QStringLiteral(" – ") +
                            locale.toString(QDateOf(month->Month.Last), QLocale::ShortFormat) + QStringLiteral(": ") +
                            ExactText(month->Amount);
        const std::array<QString, 3> texts{MonthText(month->Month), Bytes(month->Amount.In), Bytes(month->Amount.Out)};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[static_cast<std::size_t>(column)]);
            item->setToolTip(tip);
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setForeground(column == 1 ? QColor(255, 0, 0) : column == 2 ? QColor(0, 0, 255) : QColor(0, 0, 0));
            table.setItem(row, column, item);
        }
    }
    ShowLimit(figures);
}

void TUsagePage::ShowLimit(const std::optional<TUsageFigures>& figures)
{
    // The scope "all" is the limit's links, named.
    const QString metered = figures && !figures->Metered.empty()
                                ? QStringLiteral("Metered links: %1").arg(Text(figures->Metered))
                                : QStringLiteral("Metered links: none");
    m_ui->cbUsageScope->setItemText(AllInterfaces, metered);
    m_ui->cbUsageScope->setItemData(AllInterfaces, metered, Qt::ToolTipRole);
    const std::optional<std::uint64_t> limit = figures ? figures->Limit : std::nullopt;
    const bool shown = limit && figures->LimitUsed;
    m_ui->limitBar->setVisible(shown);
    if (!figures) {
        // A store that cannot be read has no limit to tell of either.
        look::SetLabelText(m_ui->lblLimit, QString());
        return;
    }
    if (!shown) {
        look::SetLabelText(m_ui->lblLimit, limit ? QString() : QStringLiteral("No monthly limit is set."));
        m_ui->lblLimit->setToolTip(QString());
        return;
    }
    m_ui->limitBar->SetUse(*figures->LimitUsed, *limit);
    const QString use = Text(UseOfLimitText(*figures->LimitUsed, *limit));
    look::SetLabelText(
        m_ui->lblLimit,
        QStringLiteral("%1 (%2 %)").arg(use, QLocale().toString(static_cast<qulonglong>(figures->LimitShare.Percent))));
    m_ui->lblLimit->setToolTip(
        QStringLiteral("This month's use of the metered links against the limit: %1")
            .arg(ExactText(TUsageAmount{*figures->LimitUsed, 0}).section(QLatin1Char(','), 0, 0)));
}

void TUsagePage::cbKeepUsageClick(bool checked)
{
    if (!m_keeper)
        return;
    if (checked) {
        m_keeper->SetKeeping(true);
    } else {
        const auto answer = QMessageBox::question(
            this, ApplicationTitleText(),
            QStringLiteral("Stop keeping daily totals and delete every day kept so far?\n\n%1 will be deleted.")
                .arg(QDir::toNativeSeparators(TextOf(m_keeper->File()))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            m_keeper->SetKeeping(false);
    }
    Reload();
}

void TUsagePage::cbStartWithDesktopClick(bool checked)
{
    if (!m_startEntry)
        return;
    QString error;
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
    box.setAccessibleDescription(tip);
}

void TUsagePage::sbMonthStartChange(int day)
{
    if (!m_keeper)
        return;
    m_keeper->SetMonthStartDay(static_cast<std::uint32_t>(day));
    Reload();
}

void TUsagePage::btnLimitClick()
{
    if (!m_keeper)
        return;
    const std::optional<TUsageFigures> figures = m_keeper->Figures(nullptr);
    TLimitDialog dialog(figures ? figures->Limit : std::nullopt,
                        m_keeper->Interfaces().value_or(std::vector<TUsageInterface>{}), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The links first, so that the limit's first check counts the right ones.
    for (const auto& [identity, counted] : dialog.CountedChanges())
        m_keeper->SetCounted(identity, counted);
    if (dialog.Limit() != (figures ? figures->Limit : std::nullopt))
        m_keeper->SetMonthlyLimit(dialog.Limit());
    Reload();
}

void TUsagePage::btnExportClick()
{
    if (!m_keeper)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export daily usage"),
                                                      folder + QStringLiteral("/webmonitor-usage.csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (file.isEmpty())
        return;
    std::string error;
    if (!m_keeper->ExportCsv(PathOf(file), error))
        QMessageBox::warning(this, ApplicationTitleText(), Text(error));
    Reload();
}

void TUsagePage::cbUsageScopeChange(int scope)
{
    if (!m_keeper)
        return;
    m_identity = scope == ShownInterface && m_shownIndex ? m_keeper->IdentityOf(*m_shownIndex) : std::string();
    Reload();
}
