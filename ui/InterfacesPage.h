#pragma once
// The Interfaces page: every record as a row, with a sum of the connected ones. A row
// opens its record on the Monitor page; "Remove disconnected" is the window's to carry out.
// Its widgets and models are made the first time it is shown.

#include <QWidget>

#include <memory>

class QModelIndex;
class TInterfacesModel;
class TInterfacesSort;
class TTraffic;
class TTrafficRecords;

namespace Ui {
class InterfacesPage;
}

class TInterfacesPage : public QWidget {
    Q_OBJECT

public:
    explicit TInterfacesPage(QWidget* parent = nullptr);
    ~TInterfacesPage() override;

    // The records the rows show, in their order; given once.
    void SetRecords(const TTrafficRecords& records);
    // After a poll or a removal: the view and the sorting hear of the rows that changed only.
    void Show();
    // Some records' captions changed.
    void CaptionsChanged();

Q_SIGNALS:
    // A row asked for its record on the Monitor page.
    void RecordActivated(const TTraffic* record);
    void RemoveDisconnected();

public Q_SLOTS:
    void tvInterfacesActivated(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    // Sizes the columns in the fonts the page has from its window.
    void ApplyLook();
    void FillStateColumn();

    const TTrafficRecords* m_records = nullptr;
    std::unique_ptr<Ui::InterfacesPage> m_ui; // none until the page is first shown
    TInterfacesModel* m_interfaces = nullptr;
    TInterfacesSort* m_interfacesSort = nullptr;
    // The least width of the state column: its widest short text.
    int m_stateWidth = 0;
};
