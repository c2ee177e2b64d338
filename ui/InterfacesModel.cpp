#include "ui/InterfacesModel.h"

#include "traffic/TrafficRecords.h"
#include "traffic/TrafficUnit.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

using Figures = TInterfacesModel::Figures;

Figures Of(const TTraffic& r)
{
    return {r.InPerSec, r.OutPerSec, r.TotalIn, r.TotalOut};
}

std::uint64_t Figure(const Figures& f, TInterfacesModel::Column column)
{
    switch (column) {
    case TInterfacesModel::InPerSec:
        return f.inPerSec;
    case TInterfacesModel::OutPerSec:
        return f.outPerSec;
    case TInterfacesModel::TotalIn:
        return f.totalIn;
    default:
        return f.totalOut;
    }
}

// Adds a record to a sum of the connected ones; a sum past 64 bits stays at the largest value.
void AddIfConnected(Figures& sum, const TTraffic& r)
{
    if (!r.Connected)
        return;
    for (auto [total, value] : {std::pair{&sum.inPerSec, r.InPerSec}, std::pair{&sum.outPerSec, r.OutPerSec},
                                std::pair{&sum.totalIn, r.TotalIn}, std::pair{&sum.totalOut, r.TotalOut}})
        *total = value > std::numeric_limits<std::uint64_t>::max() - *total ? std::numeric_limits<std::uint64_t>::max()
                                                                            : *total + value;
    ++sum.records;
}

Figures SumOfConnected(const TTrafficRecords& records)
{
    Figures sum;
    sum.records = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
        AddIfConnected(sum, records[i]);
    return sum;
}

} // namespace

TInterfacesModel::TInterfacesModel(const TTrafficRecords& records, QObject* parent)
    : QAbstractTableModel(parent), m_records(records), m_rows(static_cast<int>(records.size()) + 1),
      m_shown(ShownNow()), m_shownRevision(records.Revision())
{
}

QFont TInterfacesModel::SumFont()
{
    QFont bold;
    bold.setBold(true);
    return bold;
}

int TInterfacesModel::ColumnWidthFor(const QTableView& view, const QStringList& texts)
{
    // The delegate lays its text out in the view's face with the role's font over it, and the
    // style cuts it where it is wider than its room by any fraction of a pixel: whole-pixel
    // widths, rounded to nearest, came up to half a pixel short for "1,009.09 MB" in bold.
    const QFont faces[] = {view.font(), SumFont().resolve(view.font())};
    qreal widest = 0;
    for (const QFont& face : faces) {
        const QFontMetricsF metrics(face);
        for (const QString& text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The style's text margin either side, and the grid line the cell gives up.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return static_cast<int>(std::ceil(widest)) + 2 * margin + (view.showGrid() ? 1 : 0);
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
    const bool sum = record == nullptr;
    if (sum && !IsSum(index.row()))
        return {};
    const bool figure = IsFigure(column);
    switch (role) {
    case Qt::TextAlignmentRole:
        return figure ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::FontRole:
        return sum ? SumFont() : QVariant();
    case Qt::ForegroundRole:
        // Greyed, yet as readable as any other text on the view's white.
        return !sum && !record->Connected ? QBrush(QColor(105, 105, 105)) : QVariant();
    case Qt::ToolTipRole:
        // What the narrow columns leave out: the whole description and state.
        if (sum) // the count its description cell shows
            return data(index.siblingAtColumn(Description), Qt::DisplayRole);
        return QStringLiteral("%1\n%2").arg(Text(record->Description), Text(record->GetStatusText()));
    case Qt::DisplayRole:
    case SortRole:
        break;
    default:
        return {};
    }

    // A link that has left the table has no rate; its totals stay.
    if (!sum && !record->Connected && (column == InPerSec || column == OutPerSec))
        return {};
    // Only a text the cell shows reads the records, and only the sum reads them all.
    if (figure || (sum && column == Description)) {
        const Figures figures = sum ? SumOfConnected(m_records) : Of(*record);
        if (column == Description)
            return tr("%n interface(s)", nullptr, figures.records);
        const std::uint64_t value = Figure(figures, column);
        if (role == SortRole && !sum)
            return QVariant::fromValue<qulonglong>(value);
        return Text(BytesToStr(value));
    }
    if (sum)
        return column == Caption ? tr("All connected") : QVariant();
    switch (column) {
    case Caption:
        return Text(record->IpAddress);
    case Description:
        return Text(record->Description);
    case State:
        // Sorted by the whole text, which names the connection first.
        return Text(role == SortRole ? record->GetStatusText() : record->GetShortStatusText());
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
    // Two lines, so that four figures and the caption fit the page side by side.
    case InPerSec:
        return tr("IN\n/ second");
    case OutPerSec:
        return tr("OUT\n/ second");
    case TotalIn:
        return tr("IN\nTOTAL");
    case TotalOut:
        return tr("OUT\nTOTAL");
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
    m_shown = ShownNow();
    m_shownRevision = m_records.Revision();
    endResetModel();
    return true;
}

std::vector<TInterfacesModel::Shown> TInterfacesModel::ShownNow() const
{
    std::vector<Shown> shown;
    shown.reserve(m_records.size() + 1);
    Figures sum;
    sum.records = 0;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const TTraffic& r = m_records[i];
        shown.push_back({Of(r), r.Connected, r.Running});
        AddIfConnected(sum, r);
    }
    shown.push_back({sum});
    return shown;
}

// Each run of changed rows as one change; other records in the same places as at the
// last call (the same revision) and with the same figures are left alone.
void TInterfacesModel::ValuesChanged()
{
    std::vector<Shown> now = ShownNow();
    const bool sameRecords = m_records.Revision() == m_shownRevision && now.size() == m_shown.size() &&
                             static_cast<int>(now.size()) == m_rows;
    m_shownRevision = m_records.Revision();
    std::swap(now, m_shown);
    const std::vector<Shown>& before = now;
    if (!sameRecords) {
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, Columns - 1));
        return;
    }
    for (int row = 0; row < m_rows;) {
        if (m_shown[static_cast<std::size_t>(row)] == before[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < m_rows && !(m_shown[static_cast<std::size_t>(row)] == before[static_cast<std::size_t>(row)]))
            ++row;
        Q_EMIT dataChanged(index(first, 0), index(row - 1, Columns - 1));
    }
}

void TInterfacesModel::CaptionsChanged()
{
    Q_EMIT dataChanged(index(0, Caption), index(m_rows - 1, Caption));
}

// The sum stays the last row, whichever way the rows are sorted.
bool TInterfacesSort::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* model = static_cast<const TInterfacesModel*>(sourceModel());
    if (model->IsSum(left.row()))
        return sortOrder() == Qt::DescendingOrder;
    if (model->IsSum(right.row()))
        return sortOrder() == Qt::AscendingOrder;
    // A blank sorts as the lowest: Qt's own order puts a value-less cell last.
    const bool leftBlank = !left.data(sortRole()).isValid(), rightBlank = !right.data(sortRole()).isValid();
    if (leftBlank || rightBlank)
        return leftBlank && !rightBlank;
    return QSortFilterProxyModel::lessThan(left, right);
}
