/*
 * Draws a bar chart of IN amounts in red beside OUT amounts in blue, one slot per bar. Bars of
 * different groups are set apart, and each group is named at its first bar. SetBars stores the
 * bars and group names and rebuilds the grid of round values from the largest amount; the grid's
 * top scales every bar height and sets the unit of every grid label. PlotArea is worked out afresh
 * from the font and the widest grid label on each use, and SlotOf, BarHeight and DrawnLabels build
 * on it. Painting, hit tests and tool tips therefore use the same geometry.
 */
#include "ui/UsageChart.h"

#include "traffic/RoundScale.h"
#include "traffic/TrafficUnit.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

const QColor InColour{255, 0, 0};
const QColor OutColour{0, 0, 255};
const QColor Paper{255, 251, 240};
const QColor Edge{128, 128, 128};
const QColor GridColour{210, 210, 210};
const QColor Ink{0, 0, 0};
const QColor Quiet{96, 96, 96};
// Between the bars of two groups.
constexpr int GroupGap = 6;

} // namespace

TUsageChart::TUsageChart(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rect with Paper first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // GridLabel and BarHeight read m_grid.back(), so the chart gets the scale for zero before any
    // bars arrive.
    m_grid = RoundScale(0);
}

void TUsageChart::SetBars(std::vector<TChartBar> bars, QStringList groups)
{
    // Bars and groups equal to those shown cost no new scale and no repaint.
    if (bars == m_bars && groups == m_groups)
        return;
    m_bars = std::move(bars);
    m_groups = std::move(groups);
    std::uint64_t largest = 0;
    // The scale fits the larger of IN and OUT over every bar.
    for (const TChartBar& bar : m_bars)
        largest = std::max({largest, bar.In, bar.Out});
    m_grid = RoundScale(largest);
    update();
}

QString TUsageChart::GridLabel(std::uint64_t value) const
{
    return QString::fromStdString(BytesToStrInUnitOf(value, m_grid.back()));
}

QRect TUsageChart::PlotArea() const
{
    const QFontMetrics metrics = fontMetrics();
    int gutter = 0;
    for (const std::uint64_t value : m_grid)
        gutter = std::max(gutter, metrics.horizontalAdvance(GridLabel(value)));
    // The top line's label stands half above it, the bars' labels below the plot.
    const int top = metrics.height() / 2 + 2;
    // The left gutter is the widest grid label plus 6 px; the bottom keeps one line of text plus 2
    // px for the bar labels.
    return rect().adjusted(gutter + 6, top, -3, -(metrics.height() + 2));
}

QRect TUsageChart::SlotOf(int bar) const
{
    const QRect plot = PlotArea();
    const int count = static_cast<int>(m_bars.size());
    if (bar < 0 || bar >= count)
        return {};
    // groups is the difference between the last and first bars' group numbers, which assumes the
    // bars are ordered by group; each step costs GroupGap px of width and shifts every later bar
    // by it.
    const int groups = m_bars.empty() ? 0 : m_bars.back().Group - m_bars.front().Group;
    const int width = plot.width() - groups * GroupGap;
    const int gap = (m_bars[static_cast<std::size_t>(bar)].Group - m_bars.front().Group) * GroupGap;
    // Edges come by proportion in 64 bits so width * bar cannot overflow, and neighbouring slots
    // share an edge, so the slots fill the plot with no gaps. Example: width 100 and 3 bars give
    // edges 0, 33, 66 and 100.
    const int left = plot.left() + gap + static_cast<int>(static_cast<qint64>(width) * bar / count);
    const int right = plot.left() + gap + static_cast<int>(static_cast<qint64>(width) * (bar + 1) / count);
    return QRect(left, plot.top(), right - left, plot.height());
}

int TUsageChart::BarAt(QPoint point) const
{
    const QRect plot = PlotArea();
    // Hits count from the plot's top down to the widget's bottom, so a point in the label row
    // below a bar finds it too; the gaps between groups find no bar.
    if (point.y() < plot.top() || point.y() > rect().bottom())
        return -1;
    for (int bar = 0; bar < static_cast<int>(m_bars.size()); ++bar) {
        const QRect slot = SlotOf(bar);
        if (point.x() >= slot.left() && point.x() <= slot.right())
            return bar;
    }
    return -1;
}

int TUsageChart::BarHeight(std::uint64_t amount) const
{
    if (amount == 0)
        return 0;
    // Any traffic at all shows as a pixel at least.
    const double share = static_cast<double>(amount) / static_cast<double>(m_grid.back());
    return std::max(1, static_cast<int>(share * PlotArea().height() + 0.5));
}

std::pair<int, int> TUsageChart::BarHeights(int bar) const
{
    if (bar < 0 || bar >= static_cast<int>(m_bars.size()))
        return {0, 0};
    const TChartBar& b = m_bars[static_cast<std::size_t>(bar)];
    return {BarHeight(b.In), BarHeight(b.Out)};
}

std::vector<std::pair<QString, QRect>> TUsageChart::DrawnLabels() const
{
    std::vector<std::pair<QString, QRect>> drawn;
    const QFontMetrics metrics = fontMetrics();
    const int count = static_cast<int>(m_bars.size());
    if (count == 0)
        return drawn;
    // Of the bars that have a label, one every `step`, counted from the newest, the fewest
    // that leaves each label a space apart from the next: a regular row, never a crowded one.
    std::vector<int> labelled;
    int widest = 0;
    for (int bar = 0; bar < count; ++bar)
        if (const QString& label = m_bars[static_cast<std::size_t>(bar)].Label; !label.isEmpty()) {
            labelled.push_back(bar);
            widest = std::max(widest, metrics.horizontalAdvance(label));
        }
    // gap is the smallest distance, in bars, between two labelled bars, or count when at most one
    // bar is labelled; apart is that distance in pixels.
    int gap = count;
    for (std::size_t i = 1; i < labelled.size(); ++i)
        gap = std::min(gap, labelled[i] - labelled[i - 1]);
    const int apart = std::max(1, gap * PlotArea().width() / count);
    // step divides the widest label plus a space by apart, rounding up. Example: 60 bars on 600
    // px, labelled every 5 bars, give apart 50; a widest label of 70 px plus a 4 px space needs
    // step 2, so every other label is drawn.
    const int step = std::max(1, (widest + metrics.horizontalAdvance(QLatin1Char(' ')) + apart - 1) / apart);
    const int baseline = PlotArea().bottom() + 2;
    int free = rect().left();
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        // Counting from the last labelled bar puts the newest label among those kept.
        if ((labelled.size() - 1 - i) % static_cast<std::size_t>(step) != 0)
            continue;
        const int bar = labelled[i];
        const QString& label = m_bars[static_cast<std::size_t>(bar)].Label;
        // Centred under its slot, then held a pixel inside the widget's left and right edges.
        const QRect place = [&] {
            const int width = metrics.horizontalAdvance(label);
            QRect at(SlotOf(bar).center().x() - width / 2, baseline, width, metrics.height());
            if (at.left() < rect().left() + 1)
                at.moveLeft(rect().left() + 1);
            if (at.right() > rect().right() - 1)
                at.moveRight(rect().right() - 1);
            return at;
        }();
        // One pressed against the chart's edge may still meet its neighbour: it gives way.
        if (place.left() < free)
            continue;
        drawn.emplace_back(label, place);
        // The next label must start a space past this one's right edge.
        free = place.right() + metrics.horizontalAdvance(QLatin1Char(' '));
    }
    return drawn;
}

bool TUsageChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Outside every slot the tip hides; returning true keeps QWidget from handling the event
        // too.
        const int bar = BarAt(help->pos());
        if (bar < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_bars[static_cast<std::size_t>(bar)].ToolTip, this);
        return true;
    }
    return QWidget::event(event);
}

void TUsageChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Paper);
    const QRect plot = PlotArea();
    const QFontMetrics metrics = fontMetrics();
    // The scale: a line at each round amount, labelled in the unit of the top.
    for (const std::uint64_t value : m_grid) {
        // Lines are placed through BarHeight, so each meets bars of its own amount; a zero line
        // lands on the baseline at plot.bottom() + 1.
        const int y = plot.bottom() + 1 - BarHeight(value);
        painter.setPen(GridColour);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(Ink);
        // The label's box ends 4 px left of the plot and is centred on the line.
        painter.drawText(QRect(0, y - metrics.height() / 2, plot.left() - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, GridLabel(value));
    }
    painter.setPen(Edge);
    painter.drawLine(plot.left(), plot.bottom() + 1, plot.right(), plot.bottom() + 1);
    for (int i = 0; i < static_cast<int>(m_bars.size()); ++i) {
        // Each slot split in two bars with a pixel of space after them.
        const QRect slot = SlotOf(i);
        // Each bar takes half the slot less one pixel, at least 1 px wide. Example: a 9 px slot
        // gives two 4 px bars and a free pixel.
        const int bar = std::max(1, (slot.width() - 1) / 2);
        const auto [in, out] = BarHeights(i);
        painter.fillRect(slot.left(), plot.bottom() + 1 - in, bar, in, InColour);
        painter.fillRect(slot.left() + bar, plot.bottom() + 1 - out, bar, out, OutColour);
    }
    painter.setPen(Ink);
    for (const auto& [label, place] : DrawnLabels())
        painter.drawText(place, Qt::AlignCenter, label);
    // Each group's name at its top left, over the grid.
    painter.setPen(Quiet);
    for (int i = 0; i < static_cast<int>(m_bars.size()); ++i) {
        const int group = m_bars[static_cast<std::size_t>(i)].Group;
        if (i > 0 && m_bars[static_cast<std::size_t>(i - 1)].Group == group)
            continue;
        // A name is drawn only at the first bar of each run of one group, and only when the group
        // number indexes a given name.
        if (group >= 0 && group < m_groups.size())
            painter.drawText(SlotOf(i).left() + 2, plot.top() + metrics.ascent(), m_groups[group]);
    }
    painter.setPen(Edge);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
