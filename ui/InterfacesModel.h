#pragma once
// Every record as a row, in tab order, and a last row that sums the connected
// interfaces. It reads the records each time it is asked and keeps none of their
// numbers; sorting goes through TInterfacesSort, which keeps the sum last.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

class TTraffic;
class TTrafficRecords;

class TInterfacesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Caption, Description, State, InPerSec, OutPerSec, TotalIn, TotalOut, Columns };
    // Numbers and texts to sort by.
    static constexpr int SortRole = Qt::UserRole;

    TInterfacesModel(const TTrafficRecords& records, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The record of a row; nullptr for the sum.
    TTraffic* RecordAt(int row) const;
    bool IsSum(int row) const { return row == rowCount() - 1; }

    // After a poll: a changed number of records resets the rows (true). The values themselves
    // are read afresh at every paint; ValuesChanged tells the views and sorting that they moved.
    bool Refresh();
    void ValuesChanged();

private:
    const TTrafficRecords& m_records;
    int m_rows = 0;
};

class TInterfacesSort : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
