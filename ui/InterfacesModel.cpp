#include "ui/InterfacesModel.h"

#include "traffic/TrafficRecords.h"
#include "traffic/TrafficUnit.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

struct Sums {
    std::uint64_t inPerSec = 0, outPerSec = 0, totalIn = 0, totalOut = 0;
    int connected = 0;
};

} // namespace

TInterfacesModel::TInterfacesModel(const TTrafficRecords& records, QObject* parent)
    : QAbstractTableModel(parent), m_records(records), m_rows(static_cast<int>(records.size()) + 1)
{
}

int TInterfacesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TInterfacesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

TTraffic* TInterfacesModel::RecordAt(int row) const
{
    return row >= 0 && row < m_rows - 1 && static_cast<std::size_t>(row) < m_records.size()
        ? &m_records[static_cast<std::size_t>(row)]
        : nullptr;
}

QVariant TInterfacesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const auto column = static_cast<Column>(index.column());
    const TTraffic* record = RecordAt(index.row());
    if (record == nullptr) {
        if (!IsSum(index.row()))
            return {};
        Sums sums;
        for (std::size_t i = 0; i < m_records.size(); ++i)
            if (const TTraffic& r = m_records[i]; r.Connected) {
                sums.inPerSec += r.InPerSec;
                sums.outPerSec += r.OutPerSec;
                sums.totalIn += r.TotalIn;
                sums.totalOut += r.TotalOut;
                ++sums.connected;
            }
        if (role == Qt::TextAlignmentRole && column >= InPerSec)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role != Qt::DisplayRole && role != SortRole)
            return {};
        switch (column) {
        case Caption:
            return tr("All connected");
        case Description:
            return tr("%n interface(s)", nullptr, sums.connected);
        case InPerSec:
            return Text(BytesToStr(sums.inPerSec));
        case OutPerSec:
            return Text(BytesToStr(sums.outPerSec));
        case TotalIn:
            return Text(BytesToStr(sums.totalIn));
        case TotalOut:
            return Text(BytesToStr(sums.totalOut));
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole)
        return record->Connected ? QVariant() : QBrush(QColor(128, 128, 128));
    if (role == Qt::TextAlignmentRole && column >= InPerSec)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == SortRole) {
        switch (column) {
        case InPerSec:
            return QVariant::fromValue<qulonglong>(record->InPerSec);
        case OutPerSec:
            return QVariant::fromValue<qulonglong>(record->OutPerSec);
        case TotalIn:
            return QVariant::fromValue<qulonglong>(record->TotalIn);
        case TotalOut:
            return QVariant::fromValue<qulonglong>(record->TotalOut);
        default:
            break;
        }
    }
    if (role != Qt::DisplayRole && role != SortRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case Caption:
        return Text(record->IpAddress);
    case Description:
        return Text(record->Description);
    case State:
        return Text(record->GetStatusText());
    case InPerSec:
        return Text(BytesToStr(record->InPerSec));
    case OutPerSec:
        return Text(BytesToStr(record->OutPerSec));
    case TotalIn:
        return Text(BytesToStr(record->TotalIn));
    case TotalOut:
        return Text(BytesToStr(record->TotalOut));
    default:
        return {};
    }
}

QVariant TInterfacesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (static_cast<Column>(section)) {
    case Caption:
        return tr("Tab");
    case Description:
        return tr("Adapter description");
    case State:
        return tr("State");
    case InPerSec:
        return tr("IN / second");
    case OutPerSec:
        return tr("OUT / second");
    case TotalIn:
        return tr("IN TOTAL");
    case TotalOut:
        return tr("OUT TOTAL");
    default:
        return {};
    }
}

bool TInterfacesModel::Refresh()
{
    const int rows = static_cast<int>(m_records.size()) + 1;
    if (rows == m_rows)
        return false;
    beginResetModel();
    m_rows = rows;
    endResetModel();
    return true;
}

void TInterfacesModel::ValuesChanged()
{
    Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, Columns - 1));
}

// The sum stays the last row, whichever way the rows are sorted.
bool TInterfacesSort::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* model = static_cast<const TInterfacesModel*>(sourceModel());
    if (model->IsSum(left.row()))
        return sortOrder() == Qt::DescendingOrder;
    if (model->IsSum(right.row()))
        return sortOrder() == Qt::AscendingOrder;
    return QSortFilterProxyModel::lessThan(left, right);
}
