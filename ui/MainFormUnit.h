#pragma once
// The main window. Once a second it runs the poll (TTrafficPoll, which owns the records),
// keeps one tab per record, shows the selected interface's record, and has the History and
// Interfaces pages show theirs.

#include "traffic/TrafficPoll.h"
#include "ui/ShownText.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;
class TTraffic;
class TStartEntry;
class TUsageKeeper;

namespace Ui {
class MainForm;
}

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    // Addresses re-read when `addressesChanged` says so (the system's watch by default).
    explicit TMainForm(TAddressesChanged addressesChanged, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The record shown, or none.
    TTraffic* Current() const { return CurrentTraffic; }

    // The poll the window shows; another consumer may subscribe to it.
    TTrafficPoll& TrafficPoll() { return *m_poll; }

    // The shell's keeping of daily usage and the desktop's start entry, for the Usage page;
    // given once.
    void SetUsageKeeper(TUsageKeeper* keeper, TStartEntry* startEntry);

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
    // Asked by the Interfaces page: a row's record on the Monitor page, and every
    // disconnected one removed.
    void OpenRecord(const TTraffic* record);
    void btnRemoveDisconnectedClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void ApplyLook();
    void PollInterfaces();
    // What a poll found, as the window shows it.
    void ShowPoll(const TPollReport& report);
    void TrafficCreated(TTraffic* traffic);
    // A record's tab caption and tool tip, as its address and description are now.
    void ShowTabsOf(const std::vector<TTraffic*>& records);
    void ShowCurrentAdapter();
    void ClearAdapterView();
    // Freeze enabled while the record counts, Unfreeze while it does not.
    void ShowRunning(const TTraffic& traffic);
    void TrafficFrozen(TTraffic* traffic);
    void TrafficUnfrozen(TTraffic* traffic);
    // A page other than Monitor, when it is the one shown; hidden pages cost nothing.
    void ShowPages();
    int TabOf(const TTraffic* traffic) const;
    // The status line: why the last read failed, else the shown interface's state.
    void ShowStatus();

    std::unique_ptr<Ui::MainForm> m_ui;
    QTimer* m_timer = nullptr;
    TTraffic* CurrentTraffic = nullptr;
    // The records, in tab order (the tabs refer to them), the reads and why they failed.
    std::unique_ptr<TTrafficPoll> m_poll;
    TPollSubscription m_showing;
    bool m_placed = false;
    // The error of the last poll that failed, while no poll has succeeded since.
    std::optional<QString> m_pollError;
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
