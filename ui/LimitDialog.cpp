/*
 * Builds the limit dialog. The constructor fills the unit list, sets the check box and amount from
 * the current limit (50 GB when there is none), and adds one checkable row per interface. Each
 * row's identity, kind and earlier pick are kept in m_links at the row's index. The slots enable
 * the amount and reset checks by kind. After OK, Limit and CountedChanges read the widgets back.
 */
#include "ui/LimitDialog.h"

#include "ui_LimitDialog.h"

#include "ui/ErrorReport.h"
#include "ui/Look.h"

#include <QListWidgetItem>
#include <QPushButton>

TLimitDialog::TLimitDialog(std::optional<std::uint64_t> limit, const std::vector<TUsageInterface>& interfaces,
                           QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::LimitDialog>())
{
    m_ui->setupUi(this);
    look::OpenListsInTheirBoxFont(this);
    setWindowTitle(QStringLiteral("Monthly limit"));
    // Units go in enum order, so a unit's index in the box equals its TLimitUnit value; setting
    // the current index here and casting it back in Limit both rely on that.
    for (const TLimitUnit unit : {TLimitUnit::MB, TLimitUnit::GB, TLimitUnit::TB})
        m_ui->cbLimitUnit->addItem(QString::fromLatin1(UnitName(unit)));
    const TLimitEntry entry = limit ? LimitEntryOf(*limit) : TLimitEntry{50, TLimitUnit::GB};
    m_ui->cbLimit->setChecked(limit.has_value());
    m_ui->sbLimit->setValue(static_cast<int>(entry.Amount));
    m_ui->cbLimitUnit->setCurrentIndex(static_cast<int>(entry.Unit));
    // Called directly so the amount and unit start enabled or disabled to match the check box, as
    // setChecked emits no clicked signal.
    cbLimitClick(limit.has_value());
    for (const TUsageInterface& interface : interfaces) {
        const QString name = QString::fromStdString(ShortName(interface));
        const QString description = QString::fromStdString(interface.Description);
        auto* item = new QListWidgetItem(
            description.isEmpty() || description == name ? name : QStringLiteral("%1 (%2)").arg(name, description),
            m_ui->lwLinks);
        item->setToolTip(QString::fromStdString(interface.Identity));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(interface.Counted ? Qt::Checked : Qt::Unchecked);
        // Pushed in row order, so row i of lwLinks matches m_links[i]; an interface of unknown
        // kind counts as hardware.
        m_links.push_back({interface.Identity, interface.Hardware.value_or(true), interface.Picked});
    }
    connect(m_ui->cbLimit, &QCheckBox::clicked, this, Guarded(this, &TLimitDialog::cbLimitClick));
    connect(m_ui->btnByKind, &QPushButton::clicked, this, Guarded(this, &TLimitDialog::btnByKindClick));
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TLimitDialog::~TLimitDialog() = default;

void TLimitDialog::cbLimitClick(bool checked)
{
    m_ui->sbLimit->setEnabled(checked);
    m_ui->cbLimitUnit->setEnabled(checked);
    if (checked)
        m_ui->sbLimit->setFocus();
}

void TLimitDialog::btnByKindClick()
{
    // Every row goes back to its kind: hardware checked, any other unchecked.
    for (int row = 0; row < m_ui->lwLinks->count(); ++row)
        m_ui->lwLinks->item(row)->setCheckState(m_links[static_cast<std::size_t>(row)].Hardware ? Qt::Checked
                                                                                                : Qt::Unchecked);
}

std::optional<std::uint64_t> TLimitDialog::Limit() const
{
    if (!m_ui->cbLimit->isChecked())
        return std::nullopt;
    return LimitBytes({static_cast<std::uint64_t>(m_ui->sbLimit->value()),
                       static_cast<TLimitUnit>(m_ui->cbLimitUnit->currentIndex())});
}

std::map<std::string, std::optional<bool>> TLimitDialog::CountedChanges() const
{
    std::map<std::string, std::optional<bool>> changes;
    for (int row = 0; row < m_ui->lwLinks->count(); ++row) {
        const TLink& link = m_links[static_cast<std::size_t>(row)];
        const bool counted = m_ui->lwLinks->item(row)->checkState() == Qt::Checked;
        // As its kind would have it: no pick of the user's to keep.
        const std::optional<bool> picked = counted == link.Hardware ? std::nullopt : std::optional<bool>(counted);
        if (picked != link.PickedBefore)
            changes[link.Identity] = picked;
    }
    return changes;
}
