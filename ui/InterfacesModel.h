#pragma once
// Every record as a row, in tab order, and a last row that sums the connected
// interfaces. It reads the records each time it is asked; what it keeps of them is
// only what each row showed after the last poll, to tell the view which rows
// changed. Sorting goes through TInterfacesSort, which keeps the sum last and a blank
// (the rate of a link that has left the table) below every amount.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <vector>

class QFont;
class QTableView;
class TTraffic;
class TTrafficRecords;

class TInterfacesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The figures stand beside the caption, in view at the window's size; the description,
    // the widest, comes last and shows whole in each row's tool tip.
    enum Column { Caption, State, InPerSec, OutPerSec, TotalIn, TotalOut, Description, Columns };
    static bool IsFigure(int column) { return column >= InPerSec && column <= TotalOut; }
    // Numbers and texts to sort by.
    static constexpr int SortRole = Qt::UserRole;

    // The four figures of a row, a record's own or the sum of the connected ones.
    struct Figures {
        std::uint64_t inPerSec = 0, outPerSec = 0, totalIn = 0, totalOut = 0;
        int records = 1;
        bool operator==(const Figures&) const = default;
    };

    TInterfacesModel(const TTrafficRecords& records, QObject* parent);

    // The sum row's face, over the view's own: bold.
    static QFont SumFont();
    // How wide a column of `view` must be for each text to show whole in a cell, in the rows'
    // face and in the sum row's.
    static int ColumnWidthFor(const QTableView& view, const QStringList& texts);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The record of a row; nullptr for the sum.
    TTraffic* RecordAt(int row) const;
    bool IsSum(int row) const { return row == rowCount() - 1; }

    // After a poll: a changed number of records resets the rows (true). The values themselves
    // are read afresh at every paint; ValuesChanged tells the views and sorting of the rows
    // whose figures or state moved since it last did, and of none in an idle second.
    bool Refresh();
    void ValuesChanged();
    // Records' captions (their addresses) changed: the caption column is read again.
    void CaptionsChanged();

private:
    // What a row shows that a poll can change.
    struct Shown {
        Figures figures;
        bool connected = false, running = false;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> ShownNow() const;

    const TTrafficRecords& m_records;
    int m_rows = 0;
    std::vector<Shown> m_shown;
    std::uint64_t m_shownRevision = 0;
};

class TInterfacesSort : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
