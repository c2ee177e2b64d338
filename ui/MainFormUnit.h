#pragma once
// The main window. Once a second it reads the interface table, keeps one tab per
// interface (its records have one owner, the tabs refer to them) and shows the selected
// interface's record.

#include "ifstats/IPHelper.h"
#include "traffic/TrafficRecords.h"
#include "ui/ShownText.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class QModelIndex;
class QTimer;
class TInterfacesModel;
class TInterfacesSort;
class TTraffic;

namespace Ui {
class MainForm;
}

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The poll timer; stopped while a poll runs, so ticks lie 1000 ms after each poll's end.
    const QTimer& Timer() const { return *m_timer; }

    // The record shown, or none.
    TTraffic* Current() const { return CurrentTraffic; }

    // The two totals as the view shows them, for the compact window to copy.
    QString TotalINText() const;
    QString TotalOUTText() const;

Q_SIGNALS:
    // A poll's tick has ended and the timer runs again: the view shows what it found.
    void Polled();

public Q_SLOTS:
    void TimerTimer();
    void TrafficTabsChange(int NewTab, bool& AllowChange);
    void pcChange();
    void ledAdapterDescriptionChange();
    void FreezeButtonClick();
    void UnFreezeButtonClick();
    void ClearCountersButtonClick();
    void RemoveInactiveButtonClick();
    void ExitButtonClick();
    void cbOnTopClick();
    void b_monClick();
    // The Interfaces page: a row's record on the Monitor page, and every disconnected one removed.
    void tvInterfacesActivated(const QModelIndex& index);
    void btnRemoveDisconnectedClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void ApplyLook();
    void PollInterfaces();
    TTraffic* FindTraffic(std::uint32_t index);
    void TrafficCreated(TTraffic* traffic);
    void ShowCurrentAdapter();
    void ClearAdapterView();
    // Freeze enabled while the record counts, Unfreeze while it does not.
    void ShowRunning(const TTraffic& traffic);
    void TrafficFrozen(TTraffic* traffic);
    void TrafficUnfrozen(TTraffic* traffic);
    // The History or Interfaces page, when it is the one shown; hidden pages cost nothing.
    void ShowPages();
    void ShowHistory();
    void ShowInterfaces();
    int TabOf(const TTraffic* traffic) const;
    void FillStateColumn();

    std::unique_ptr<Ui::MainForm> m_ui;
    QTimer* m_timer = nullptr;
    TInterfacesModel* m_interfaces = nullptr;
    TInterfacesSort* m_interfacesSort = nullptr;
    TTraffic* CurrentTraffic = nullptr;
    // Every record, in tab order; the tabs refer to them.
    TTrafficRecords m_records;
    bool m_placed = false;
    // The least width of the Interfaces page's state column: its widest short text.
    int m_stateWidth = 0;
    // Why the last interface read failed; empty after a good one.
    QString m_readFailure;
    // The error of the last poll that failed, while no poll has succeeded since.
    std::optional<QString> m_pollError;
    // The last read's rows and its table buffer, kept so that a poll takes no fresh memory.
    TMIBIfArray m_rows;
    TTableBuffer m_tableBuffer;
    // The texts of the values shown, each made again only when its value changes.
    struct ShownTexts {
        TShownText<std::string> description, mac;
        TShownText<std::uint32_t> activeFor;
        TShownText<std::uint64_t> speed, inPerSec, peakIn, avgIn, totalIn, outPerSec, peakOut, avgOut, totalOut;
        TShownText<std::chrono::system_clock::time_point> startedAt;
        TShownText<std::pair<bool, bool>> status;
    } m_shown;
};

// The one main window, set by the application shell.
extern TMainForm* MainForm;
