/*
 * Fills the History page from one traffic record: a label with its description, address and each
 * direction's current, peak and average bytes per second, and a graph of its recent polls. Every
 * Show calls Build, but only the first call makes the form, so the widgets appear on first
 * display.
 */
#include "ui/HistoryPage.h"

#include "ui_HistoryPage.h"

#include "traffic/TrafficUnit.h"
#include "ui/Look.h"
#include "ui/RateGraph.h"

#include <QLabel>

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

THistoryPage::THistoryPage(QWidget* parent) : QWidget(parent) {}

THistoryPage::~THistoryPage() = default;

void THistoryPage::Build()
{
    if (m_ui)
        return;
    m_ui = look::MadeForm<Ui::HistoryPage>(this);
    look::ShowBuiltChildren(this);
}

void THistoryPage::Show(const TTraffic* record)
{
    Build();
    RateGraph& graph = *m_ui->graphHistory;
    // With no record, the graph is emptied and its accessible name reset, so an earlier
    // interface's history does not stay on screen.
    if (!record) {
        look::SetLabelText(m_ui->lblHistory, QStringLiteral("No interface is shown: choose one on the Monitor page."));
        graph.Clear();
        if (graph.accessibleName() != QLatin1String("Traffic history"))
            graph.setAccessibleName(QStringLiteral("Traffic history"));
        return;
    }
    const TTraffic& r = *record;
    // Said once for each interface shown, not at every poll.
    if (const QString name = QStringLiteral("Traffic history of %1").arg(Text(r.Description));
        graph.accessibleName() != name)
        graph.setAccessibleName(name);
    // Writes one direction's line: its coloured name, then the current, peak and average amounts
    // as BytesToStr renders them.
    const auto direction = [](const char* name, const char* colour, std::uint64_t now, std::uint64_t peak,
                              std::uint64_t average) {
        return QStringLiteral("<span style=\"color:%1\">%2</span> per second: %3, peak %4, average %5")
            .arg(QLatin1String(colour), QLatin1String(name), Text(BytesToStr(now)), Text(BytesToStr(peak)),
                 Text(BytesToStr(average)));
    };
    // The label shows rich text, so the description and the trimmed address are HTML-escaped
    // first.
    look::SetLabelText(m_ui->lblHistory,
                       QStringLiteral("<b>%1</b> &nbsp; %2<br>%3<br>%4")
                           .arg(Text(r.Description).toHtmlEscaped(), Text(r.IpAddress).trimmed().toHtmlEscaped(),
                                direction("IN", "#ff0000", r.InPerSec, r.PeakInPerSec, r.AvgInPerSec),
                                direction("OUT", "#0000ff", r.OutPerSec, r.PeakOutPerSec, r.AvgOutPerSec)));
    graph.SetPolls(r.RecentIn(), r.RecentOut(), r.RecentCounted());
}
