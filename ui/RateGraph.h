#pragma once
// A record's amounts per second over its last polls, IN in red and OUT in blue, newest
// at the right, on a scale that fits the largest amount in view with 3 to 5 grid lines
// at round values (RoundScale). Polls that counted nothing (frozen, disconnected) are gaps. It
// draws what it is given and keeps no record of its own.

#include "traffic/TrafficUnit.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class RateGraph : public QWidget {
    Q_OBJECT

public:
    static constexpr int Polls = static_cast<int>(TTraffic::RecentPolls);

    explicit RateGraph(QWidget* parent = nullptr);

    // Oldest first, one entry per poll, as TTraffic's recent amounts.
    void SetPolls(std::vector<std::uint64_t> in, std::vector<std::uint64_t> out, std::vector<TPollState> states);
    void Clear() { SetPolls({}, {}, {}); }

    const std::vector<std::uint64_t>& In() const { return m_in; }
    const std::vector<std::uint64_t>& Out() const { return m_out; }
    // The grid's values, lowest first; the last is the top of the scale.
    const std::vector<std::uint64_t>& Grid() const { return m_grid; }
    // Where poll `index` (0 = oldest given) with `amount` is drawn.
    QPointF PointOf(std::size_t index, std::uint64_t amount) const;
    // The poll drawn nearest to x, or -1.
    int PollAt(int x) const;
    // The runs of counted polls, each [first, last], that are drawn as lines.
    std::vector<std::pair<std::size_t, std::size_t>> Runs() const;

    // A line's label, in the unit of the grid's top.
    static QString GridLabel(std::uint64_t value, std::uint64_t top);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect PlotArea() const;

    std::vector<std::uint64_t> m_in;
    std::vector<std::uint64_t> m_out;
    std::vector<TPollState> m_states;
    std::vector<std::uint64_t> m_grid;
    int m_labelWidth = 0;
};
