#include "ui/RateGraph.h"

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
constexpr int Margin = 6;

QString Amount(std::uint64_t bytes)
{
    return QString::fromStdString(BytesToStr(bytes));
}

} // namespace

RateGraph::RateGraph(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Clear();
}

std::vector<std::uint64_t> RateGraph::GridFor(std::uint64_t largest)
{
    // The roundest top 64 bits hold (5,000,000 TB three times); more is off the scale.
    constexpr std::uint64_t TB = std::uint64_t{1} << 40;
    largest = std::min(largest, 15'000'000 * TB);
    // Steps in quarters of a unit: a quarter, a half, and 1, 2, 2.5 and 5 times a power of
    // ten. A tenth of a kilobyte is no whole number of bytes, so 0.1 and 0.2 are not steps.
    std::vector<std::uint64_t> quarters{1, 2};
    for (std::uint64_t power = 4; power <= 4 * std::uint64_t{10'000'000}; power *= 10)
        for (const std::uint64_t m : {2, 4, 5, 10})
            quarters.push_back(power * m / 2);
    // Of every step whose 3 to 5 lines reach the largest amount with the top line in the
    // step's own unit, as BytesToStr would show the top, the lowest top; of equal tops,
    // the finer step.
    std::uint64_t bestStep = 1, bestLines = 3, bestTop = ~std::uint64_t{0};
    for (std::uint64_t unit = 1; unit <= TB; unit <<= 10)
        for (const std::uint64_t q : quarters) {
            if (unit == 1 ? q % 4 != 0 : q > ~std::uint64_t{0} / (unit / 4))
                continue; // no whole number of bytes, or past 64 bits
            const std::uint64_t step = unit == 1 ? q / 4 : q * (unit / 4);
            const std::uint64_t lines = std::max<std::uint64_t>(3, largest / step + (largest % step != 0));
            if (lines > 5 || step > ~std::uint64_t{0} / lines)
                continue;
            const std::uint64_t top = lines * step;
            const bool inUnit = top >= unit && (unit == TB || top < unit << 10);
            if (inUnit && top < bestTop) {
                bestStep = step;
                bestLines = lines;
                bestTop = top;
            }
        }
    std::vector<std::uint64_t> grid;
    for (std::uint64_t i = 1; i <= bestLines; ++i)
        grid.push_back(i * bestStep);
    return grid;
}

QString RateGraph::GridLabel(std::uint64_t value, std::uint64_t top)
{
    return QString::fromStdString(BytesToStrInUnitOf(value, top));
}

void RateGraph::SetPolls(std::vector<std::uint64_t> in, std::vector<std::uint64_t> out, std::vector<TPollState> states)
{
    m_in = std::move(in);
    m_out = std::move(out);
    m_states = std::move(states);
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < m_states.size(); ++i)
        if (m_states[i] == TPollState::Counted)
            largest = std::max({largest, m_in[i], m_out[i]});
    m_grid = GridFor(largest);
    m_labelWidth = 0;
    for (const std::uint64_t value : m_grid)
        m_labelWidth = std::max(m_labelWidth, fontMetrics().horizontalAdvance(GridLabel(value, m_grid.back())));
    update();
}

QRect RateGraph::PlotArea() const
{
    const int top = Margin + fontMetrics().height() / 2;
    return QRect(QPoint(Margin + m_labelWidth + Margin, top),
                 QPoint(width() - 1 - Margin, height() - 1 - Margin - fontMetrics().height() / 2));
}

QPointF RateGraph::PointOf(std::size_t index, std::uint64_t amount) const
{
    const QRect plot = PlotArea();
    const double step = static_cast<double>(plot.width()) / (Polls - 1);
    const double fromNewest = static_cast<double>(m_states.size() - 1 - index);
    const std::uint64_t top = m_grid.back();
    return {plot.right() - fromNewest * step,
            plot.bottom() - static_cast<double>(std::min(amount, top)) / static_cast<double>(top) * plot.height()};
}

int RateGraph::PollAt(int x) const
{
    if (m_states.empty())
        return -1;
    const QRect plot = PlotArea();
    const double step = static_cast<double>(plot.width()) / (Polls - 1);
    const long fromNewest = std::lround((plot.right() - x) / step);
    if (fromNewest < 0 || fromNewest >= static_cast<long>(m_states.size()))
        return -1;
    return static_cast<int>(m_states.size()) - 1 - static_cast<int>(fromNewest);
}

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
