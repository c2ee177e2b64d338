#pragma once
// The Usage page: the switch that keeps daily totals, the store's place, and while it is
// kept, today, yesterday, this and last billing month, the last 31 days as bars and the last
// 12 months as rows, all interfaces together or the one the Monitor page shows, with the
// month's start day, a monthly limit, CSV export and the start with the desktop. It reads
// the store only while it is shown, and then only after a change or when the day turned.
// Its widgets are made the first time it is shown.

#include "usage/UsageDate.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TTraffic;
class TUsageKeeping;

namespace Ui {
class UsagePage;
}

class TUsagePage : public QWidget {
    Q_OBJECT

public:
    explicit TUsagePage(QWidget* parent = nullptr);
    ~TUsagePage() override;

    // The shell's keeping, given once; without it the page shows the switch alone, disabled.
    void SetKeeping(TUsageKeeping* keeping);
    // The page is the one shown: `shown` is the Monitor page's record, or none.
    void Show(const TTraffic* shown);

    // A limit in bytes from the amount and the unit (0 MB, 1 GB, 2 TB): what the page sets.
    static std::uint64_t LimitBytes(int amount, int unit);

public Q_SLOTS:
    void cbKeepUsageClick(bool checked);
    void cbStartWithDesktopClick(bool checked);
    void sbMonthStartChange(int day);
    void LimitChange();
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
    void StoreChanged();
    // Everything the page shows, read again from the store.
    void Reload();
    void ShowSwitch();
    void ShowLimit(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> used);

    std::unique_ptr<Ui::UsagePage> m_ui; // none until the page is first shown
    TUsageKeeping* m_keeping = nullptr;
    bool m_stale = true;
    // What the shown figures were read for.
    std::optional<TDate> m_day;
    std::string m_identity;
    // The index of the interface the Monitor page showed at the last Show, if any.
    std::optional<std::uint32_t> m_shownIndex;
};
