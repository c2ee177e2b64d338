#include "ui/UsageChart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

const QColor InColour{255, 0, 0};
const QColor OutColour{0, 0, 255};
const QColor Paper{255, 251, 240};
const QColor Edge{128, 128, 128};

} // namespace

TUsageChart::TUsageChart(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TUsageChart::SetDays(std::vector<TChartDay> days)
{
    if (days == m_days)
        return;
    m_days = std::move(days);
    m_largest = 0;
    for (const TChartDay& day : m_days)
        m_largest = std::max({m_largest, day.In, day.Out});
    update();
}

QRect TUsageChart::Plot() const
{
    return rect().adjusted(2, 2, -2, -2);
}

int TUsageChart::DayAt(QPoint point) const
{
    const QRect plot = Plot();
    if (m_days.empty() || !plot.contains(point))
        return -1;
    const int day = static_cast<int>((point.x() - plot.left()) * static_cast<qint64>(m_days.size()) / plot.width());
    return std::clamp(day, 0, static_cast<int>(m_days.size()) - 1);
}

int TUsageChart::BarHeight(std::uint64_t amount) const
{
    if (m_largest == 0 || amount == 0)
        return 0;
    // Any traffic at all shows as a pixel at least.
    const double share = static_cast<double>(amount) / static_cast<double>(m_largest);
    return std::max(1, static_cast<int>(share * Plot().height() + 0.5));
}

std::pair<int, int> TUsageChart::BarHeights(int day) const
{
    if (day < 0 || day >= static_cast<int>(m_days.size()))
        return {0, 0};
    const TChartDay& d = m_days[static_cast<std::size_t>(day)];
    return {BarHeight(d.In), BarHeight(d.Out)};
}

bool TUsageChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int day = DayAt(help->pos());
        if (day < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_days[static_cast<std::size_t>(day)].ToolTip, this);
        return true;
    }
    return QWidget::event(event);
}

void TUsageChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Paper);
    painter.setPen(Edge);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect plot = Plot();
    const int count = static_cast<int>(m_days.size());
    for (int i = 0; i < count; ++i) {
        // Each day's slot, split in two bars with a pixel of space after them.
        const int left = plot.left() + static_cast<int>(static_cast<qint64>(plot.width()) * i / count);
        const int right = plot.left() + static_cast<int>(static_cast<qint64>(plot.width()) * (i + 1) / count);
        const int bar = std::max(1, (right - left - 1) / 2);
        const auto [in, out] = BarHeights(i);
        painter.fillRect(left, plot.bottom() + 1 - in, bar, in, InColour);
        painter.fillRect(left + bar, plot.bottom() + 1 - out, bar, out, OutColour);
    }
}
