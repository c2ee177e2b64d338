/*
 * Draws a month's use against its limit. SetUse stores the pair and asks for a repaint only when
 * either value changes. paintEvent fills a cream ground, then a green share up to the limit, then
 * any overrun in red, and then a one-pixel edge.
 */
#include "ui/LimitBar.h"

#include "ui/Look.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor Used{0, 128, 0};
const QColor Overrun{192, 0, 0};

} // namespace

TLimitBar::TLimitBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLimitBar::SetUse(std::uint64_t used, std::uint64_t limit)
{
    if (used == m_used && limit == m_limit)
        return;
    m_used = used;
    m_limit = limit;
    update();
}

double TLimitBar::LimitAt() const
{
    // No limit, or use within it, puts the limit at the bar's end; past it, 150 used of 100 gives
    // 100 / 150, about 0.67.
    if (m_limit == 0 || m_used <= m_limit)
        return 1.0;
    return static_cast<double>(m_limit) / static_cast<double>(m_used);
}

void TLimitBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), look::Cream);
    const QRect inside = frame.adjusted(1, 1, 0, 0);
    if (m_limit != 0 && m_used != 0) {
        // Up to the limit in green; past it, the whole bar is the use and the overrun shows red.
        const double scale = static_cast<double>(std::max(m_used, m_limit));
        // With 100 px inside, 150 used and a limit of 100, the scale is 150 and green ends at 66
        // px, so red fills the other 34; green keeps at least 1 px however small the use.
        const int usedEnd = static_cast<int>(inside.width() * (static_cast<double>(std::min(m_used, m_limit)) / scale));
        painter.fillRect(QRect(inside.left(), inside.top(), std::max(1, usedEnd), inside.height()), Used);
        if (m_used > m_limit)
            painter.fillRect(QRect(inside.left() + usedEnd, inside.top(), inside.width() - usedEnd, inside.height()),
                             Overrun);
    }
    painter.setPen(look::FieldEdge);
    painter.drawRect(frame);
}
