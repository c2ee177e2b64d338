#pragma once
// The Usage page: the switch that keeps daily totals, the store's place, and while it is
// kept, today, yesterday, this and last billing month, the month's use against its limit and
// where the month is heading, the last 31 days and the hours of yesterday and today as bars
// and the last 12 months as rows, of the metered links together or of one interface, with
// the month's start day, the monthly limit, CSV export and the start with the desktop. While
// shown it follows every poll; it reads the store only after a change. Its widgets are made
// the first time it is shown.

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
    // Everything the page shows, as the keeper has it now.
    void Reload();
    void ShowSwitch();
    void FillScopes(const TUsageFigures* figures);
    void ShowFields(const std::optional<TUsageFigures>& figures);
    void ShowCharts(const std::optional<TUsageFigures>& figures);
    void ShowMonths(const std::optional<TUsageFigures>& figures);
    void ShowStartEntry();
    void ShowLimit(const std::optional<TUsageFigures>& figures);

    std::unique_ptr<Ui::UsagePage> m_ui; // none until the page is first shown
    TUsageKeeper* m_keeper = nullptr;
    TStartEntry* m_startEntry = nullptr;
    // The keeper's revision and the Monitor page's interface the scopes were listed for.
    std::optional<std::uint64_t> m_revision;
    std::optional<std::uint32_t> m_scopeShown;
    // The index of the interface the Monitor page showed at the last Show, if any.
    std::optional<std::uint32_t> m_shownIndex;
};
