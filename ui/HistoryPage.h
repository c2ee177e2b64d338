#pragma once
// The History page: the shown record's amounts per second over its last polls, with its
// current, peak and average figures. It keeps no record of its own, and its widgets are
// made the first time it is shown.

#include <QWidget>

#include <memory>

class TTraffic;

namespace Ui {
class HistoryPage;
}

class THistoryPage : public QWidget {
    Q_OBJECT

public:
    explicit THistoryPage(QWidget* parent = nullptr);
    ~THistoryPage() override;

    // Draws the record's history, or says that no interface is shown.
    void Show(const TTraffic* record);

private:
    void Build();

    std::unique_ptr<Ui::HistoryPage> m_ui; // none until the page is first shown
};
