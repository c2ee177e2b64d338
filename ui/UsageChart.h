#pragma once
// Bars of days or hours: IN (red) and OUT (blue) side by side, oldest at the left, on a round
// scale (every grid line a round amount in the unit of its top, as History's), with labels
// under the bars where there is room. Bars of another group (yesterday, today) stand apart,
// each group named at its top left. The pointer over a bar shows its tool tip, which names
// the day or hour and both amounts. The page gives the amounts and the texts.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

struct TChartBar {
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    // Under the bar where there is room ("14", "6"); empty for none.
    QString Label;
    QString ToolTip;
    int Group = 0;
    bool operator==(const TChartBar&) const = default;
};

class TUsageChart : public QWidget {
    Q_OBJECT

public:
    explicit TUsageChart(QWidget* parent = nullptr);

    // `groups`: a name for each group the bars are of, in order.
    void SetBars(std::vector<TChartBar> bars, QStringList groups = {});
    const std::vector<TChartBar>& Bars() const { return m_bars; }
    // The scale's grid values, lowest first; the last is the top.
    const std::vector<std::uint64_t>& Grid() const { return m_grid; }
    // A grid line's label, in the unit of the top.
    QString GridLabel(std::uint64_t value) const;
    // The bar drawn under a point of the widget, or -1.
    int BarAt(QPoint point) const;
    // The height in pixels of a bar's IN and OUT, as drawn.
    std::pair<int, int> BarHeights(int bar) const;
    // Where the bars stand, and where bar `bar` does.
    QRect PlotArea() const;
    QRect SlotOf(int bar) const;
    // The labels that are drawn (some give way to their neighbours), with where.
    std::vector<std::pair<QString, QRect>> DrawnLabels() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int BarHeight(std::uint64_t amount) const;

    std::vector<TChartBar> m_bars;
    QStringList m_groups;
    std::vector<std::uint64_t> m_grid;
};
