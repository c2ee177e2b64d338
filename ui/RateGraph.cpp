/*
 * Draws the recent polls as two lines over a cream plot: IN (red) and OUT (blue) per second, on a
 * grid scaled to the largest counted amount. SetPolls takes three parallel series and rescales:
 * RoundScale gives the grid values, the last being the top, and the widest grid label sets where
 * the plot starts. PointOf places a poll and PollAt inverts it, both from PlotArea, with the
 * newest poll on the right edge. paintEvent draws only the runs of counted polls. A tool tip names
 * the poll under the pointer.
 */
#include "ui/RateGraph.h"

#include "traffic/RoundScale.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTime>
#include <QToolTip>

#include <algorithm>
#include <tuple>

namespace {

const QColor InColour{255, 0, 0};
const QColor OutColour{0, 0, 255};
const QColor Paper{255, 251, 240};
const QColor GridColour{200, 200, 200};
const QColor Ink{0, 0, 0};
// Pixels between the widget's edge, the grid labels and the plot.
constexpr int Margin = 6;

QString Amount(std::uint64_t bytes)
{
    return QString::fromStdString(BytesToStr(bytes));
}

} // namespace

RateGraph::RateGraph(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    // paintEvent fills the whole rectangle with Paper first, so Qt need not erase the widget
    // before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Clear();
}

QString RateGraph::GridLabel(std::uint64_t value, std::uint64_t top)
{
    // Each label is written in the unit of the top value, so all labels on the scale share one
    // unit.
    return QString::fromStdString(BytesToStrInUnitOf(value, top));
}

void RateGraph::SetPolls(std::vector<std::uint64_t> in, std::vector<std::uint64_t> out, std::vector<TPollState> states)
{
    m_in = std::move(in);
    m_out = std::move(out);
    m_states = std::move(states);
    // Only counted polls set the scale: the amounts of frozen or unconnected polls never stretch
    // it. `in` and `out` are read at every index of `states`.
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < m_states.size(); ++i)
        if (m_states[i] == TPollState::Counted)
            largest = std::max({largest, m_in[i], m_out[i]});
    m_grid = RoundScale(largest);
    // The widest label moves the plot's left edge, so it is measured before the repaint.
    m_labelWidth = 0;
    for (const std::uint64_t value : m_grid)
        m_labelWidth = std::max(m_labelWidth, fontMetrics().horizontalAdvance(GridLabel(value, m_grid.back())));
    update();
}

QRect RateGraph::PlotArea() const
{
    // Half a font height inside the margin, so the top and bottom labels, centred on their grid
    // lines, stay within the widget.
    const int top = Margin + fontMetrics().height() / 2;
    return QRect(QPoint(Margin + m_labelWidth + Margin, top),
                 QPoint(width() - 1 - Margin, height() - 1 - Margin - fontMetrics().height() / 2));
}

QPointF RateGraph::PointOf(std::size_t index, std::uint64_t amount) const
{
    const QRect plot = PlotArea();
    // Polls points span the whole width: the newest sits on the right edge, and the Polls-th
    // newest on the left edge.
    const double step = static_cast<double>(plot.width()) / (Polls - 1);
    const double fromNewest = static_cast<double>(m_states.size() - 1 - index);
    const std::uint64_t top = m_grid.back();
    // An amount above the top grid value is drawn on the top line.
    return {plot.right() - fromNewest * step,
            plot.bottom() - static_cast<double>(std::min(amount, top)) / static_cast<double>(top) * plot.height()};
}

int RateGraph::PollAt(int x) const
{
    if (m_states.empty())
        return -1;
    const QRect plot = PlotArea();
    const double step = static_cast<double>(plot.width()) / (Polls - 1);
    // Rounds to the nearest poll: with a step of 2.0 px and x five pixels left of the right edge,
    // lround(2.5) gives 3, the fourth newest poll.
    const long fromNewest = std::lround((plot.right() - x) / step);
    if (fromNewest < 0 || fromNewest >= static_cast<long>(m_states.size()))
        return -1;
    return static_cast<int>(m_states.size()) - 1 - static_cast<int>(fromNewest);
}

// Inclusive index ranges of consecutive counted polls: states Counted, Counted, Frozen, Counted
// give (0,1) and (3,3).
std::vector<std::pair<std::size_t, std::size_t>> RateGraph::Runs() const
{
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < m_states.size(); ++i) {
        if (m_states[i] != TPollState::Counted)
            continue;
        if (!runs.empty() && runs.back().second + 1 == i)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

void RateGraph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void RateGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Paper);
    const QRect plot = PlotArea();
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(GridColour);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    for (const std::uint64_t value : m_grid) {
        // Only the height is used, so any index serves.
        const int y = static_cast<int>(std::lround(PointOf(0, value).y()));
        painter.setPen(GridColour);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(Ink);
        painter.drawText(QRect(Margin, y - metrics.height() / 2, m_labelWidth, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, GridLabel(value, m_grid.back()));
    }

    // Plain one-pixel polylines: an antialiased path of 300 points, twice, costs several
    // times as much each second and looks no clearer at this size.
    // OUT goes beneath, two pixels wide, so that where both amounts are equal (a ping)
    // it still shows beside IN's line.
    std::vector<QPointF> points;
    for (const auto& [series, colour, width] : {std::tuple{&m_out, OutColour, 2}, std::tuple{&m_in, InColour, 1}}) {
        painter.setPen(QPen(colour, width)); // whole pixels of scale, so it stays clear at 2x
        for (const auto& [first, last] : Runs()) {
            points.clear();
            for (std::size_t i = first; i <= last; ++i)
                points.push_back(PointOf(i, (*series)[i]));
            if (points.size() == 1) // a lone counted poll between gaps
                painter.drawPoint(points.front());
            else
                painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
    }
}

// The time and both amounts of the poll under the pointer.
bool RateGraph::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int poll = PollAt(help->pos().x());
    if (poll < 0) {
        QToolTip::hideText();
        return true;
    }
    const auto index = static_cast<std::size_t>(poll);
    // The newest poll is 0 s ago; each step back is one second further.
    const int secondsAgo = static_cast<int>(m_states.size()) - 1 - poll;
    // Polls come a second apart (and a poll's length): the clock time is that near.
    const QString clock = QTime::currentTime().addSecs(-secondsAgo).toString(QStringLiteral("HH:mm:ss"));
    QString text = secondsAgo == 0 ? tr("%1, now").arg(clock) : tr("%1, %2 s ago").arg(clock).arg(secondsAgo);
    if (m_states[index] == TPollState::Counted)
        text += QStringLiteral("\nIN %1/s\nOUT %2/s").arg(Amount(m_in[index]), Amount(m_out[index]));
    else
        text += m_states[index] == TPollState::Frozen ? tr("\nfrozen") : tr("\nnot connected");
    QToolTip::showText(help->globalPos(), text, this);
    return true;
}
