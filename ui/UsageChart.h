#pragma once
// A bar per day: IN (red) and OUT (blue) side by side, oldest at the left, scaled to the
// largest amount; the pointer over a day shows that day's tool tip. The page gives the
// amounts and the texts.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

struct TChartDay {
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    QString ToolTip;
    bool operator==(const TChartDay&) const = default;
};

class TUsageChart : public QWidget {
    Q_OBJECT

public:
    explicit TUsageChart(QWidget* parent = nullptr);

    void SetDays(std::vector<TChartDay> days);
    const std::vector<TChartDay>& Days() const { return m_days; }
    // The day drawn under a point of the widget, or -1.
    int DayAt(QPoint point) const;
    // The height in pixels of a day's IN and OUT bars, as drawn.
    std::pair<int, int> BarHeights(int day) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect Plot() const;
    int BarHeight(std::uint64_t amount) const;

    std::vector<TChartDay> m_days;
    std::uint64_t m_largest = 0;
};
