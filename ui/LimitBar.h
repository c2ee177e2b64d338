#pragma once
// A month's use against its limit as a bar: the share used of the limit, and past the limit
// the overrun in a colour of its own, the limit marked where it falls.

#include <QWidget>

#include <cstdint>

class TLimitBar : public QWidget {
    Q_OBJECT

public:
    explicit TLimitBar(QWidget* parent = nullptr);

    void SetUse(std::uint64_t used, std::uint64_t limit);
    // Where the limit falls along the bar, from 0 to 1: 1 until it is passed.
    double LimitAt() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint64_t m_used = 0;
    std::uint64_t m_limit = 0;
};
