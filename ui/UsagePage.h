#pragma once
// The Usage page: the switch that keeps daily totals, the store's place, and while it is
// kept, today, yesterday, this and last billing month, the last 31 days as bars and the last
// 12 months as rows, all interfaces together or the one the Monitor page shows, with the
// month's start day, a monthly limit, CSV export and the start with the desktop. It reads
// the store only while it is shown, and then only after a change or when the day turned.
// Its widgets are made the first time it is shown.

#include "usage/UsageDate.h"
#include "usage/UsageFigures.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TStartEntry;
class TTraffic;
class TUsageKeeper;

namespace Ui {
class UsagePage;
}

class TUsagePage : public QWidget {
    Q_OBJECT

public:
    explicit TUsagePage(QWidget* parent = nullptr);
    ~TUsagePage() override;

    // The shell's keeping and the desktop's start entry, given once; without them the page
    // shows the switches alone, disabled.
    void SetKeeper(TUsageKeeper* keeper, TStartEntry* startEntry);
    // The page is the one shown, after a poll or as it is opened: `shown` is the Monitor
    // page's record, or none.
    void Show(const TTraffic* shown);

public Q_SLOTS:
    void cbKeepUsageClick(bool checked);
    void cbStartWithDesktopClick(bool checked);
    void sbMonthStartChange(int day);
    void btnLimitClick();
    void btnExportClick();
    void cbUsageScopeChange(int scope);

protected:
    // The chart and the months reach down to the page's bottom, which is lower while the
    // Monitor page's buttons are hidden.
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build();
    void ApplyLook();
    void FitBottom();
    // Everything the page shows, read again from the keeper.
    void Reload();
    void ShowSwitch();
    void ShowStartEntry();
    void ShowLimit(const std::optional<TUsageFigures>& figures);

    std::unique_ptr<Ui::UsagePage> m_ui; // none until the page is first shown
    TUsageKeeper* m_keeper = nullptr;
    TStartEntry* m_startEntry = nullptr;
    // The keeper's revision the shown figures were read at; none before the first read.
    std::optional<std::uint64_t> m_revision;
    // What the shown figures were read for.
    std::optional<TDate> m_day;
    std::string m_identity;
    // The index of the interface the Monitor page showed at the last Show, if any.
    std::optional<std::uint32_t> m_shownIndex;
};
