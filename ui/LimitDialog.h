#pragma once
// The monthly limit as the user sets it: whether there is one, its amount in the units
// providers sell, and which interfaces it counts. Nothing applies until OK.

#include "usage/UsageLimit.h"
#include "usage/UsageStore.h"

#include <QDialog>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class LimitDialog;
}

class TLimitDialog : public QDialog {
    Q_OBJECT

public:
    // The limit as it stands (none: no limit) and every interface the store knows.
    TLimitDialog(std::optional<std::uint64_t> limit, const std::vector<TUsageInterface>& interfaces,
                 QWidget* parent = nullptr);
    ~TLimitDialog() override;

    // What OK asks for: the limit in bytes, or none.
    std::optional<std::uint64_t> Limit() const;
    // The interfaces whose counting the user changed: picked in or out, or none to go by kind.
    std::map<std::string, std::optional<bool>> CountedChanges() const;

public Q_SLOTS:
    void cbLimitClick(bool checked);
    void btnByKindClick();

private:
    struct TLink {
        std::string Identity;
        bool Hardware = false;
        std::optional<bool> PickedBefore;
    };
    std::unique_ptr<Ui::LimitDialog> m_ui;
    std::vector<TLink> m_links;
};
