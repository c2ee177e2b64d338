#pragma once
// The compact totals window: small, always on top, mirroring the main window's two
// totals once a second whether shown or hidden. It holds no data of its own.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class QWindow;

namespace Ui {
class form_monitoring;
}

// Whether a window has an entry of its own in the task bar.
enum class TTaskBarEntry { None, Own };

class Tform_monitoring : public QWidget {
    Q_OBJECT

public:
    explicit Tform_monitoring(QWidget* parent = nullptr);
    ~Tform_monitoring() override;

    // Frame and title bar included.
    static constexpr QSize OuterSize{189, 71};
    static constexpr QPoint FirstPlace{821, 666};

    // One entry for the program at a time: this window has its own only while the main
    // window is hidden, and then it is titled with the application's title, which names the
    // entry; with no entry it keeps the form's caption. It follows the main window by itself;
    // the main window's switch to it sets it first, so it is shown once, already right.
    void SetTaskBarEntry(TTaskBarEntry entry);
    TTaskBarEntry TaskBarEntry() const { return m_entry; }

    // Where the desktop takes a window's task-bar entry from a state the program sets (X11),
    // the application shell gives the window a marker that sets it: called before each show
    // maps the window, once it is mapped, and when the entry changes while it is shown. The
    // window then stays a normal one; without a marker it turns into a tool window while it
    // has no entry, which the window manager withdraws and maps anew.
    using TTaskBarMarker = std::function<void(QWindow&, TTaskBarEntry)>;
    void SetTaskBarMarker(TTaskBarMarker marker);

    // Where the system counts more of a window as its own than the frame Qt reports (the
    // invisible borders of Windows 10), the shell says how much, so that the whole window,
    // not only its visible part, is placed inside the available area.
    using THiddenFrame = std::function<QMargins(QWindow&)>;
    void SetHiddenFrame(THiddenFrame hiddenFrame) { m_hiddenFrame = std::move(hiddenFrame); }

public Q_SLOTS:
    void Timer1Timer();
    void b_panClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyLook();
    void MainFormPolled();
    void PlaceFirstTime();
    void FitToFrame();
    void FrameWatchTimer();
    void ApplyTaskBarEntry();
    void TellTaskBar();

    std::unique_ptr<Ui::form_monitoring> m_ui;
    QTimer* m_timer1 = nullptr;
    bool m_placed = false;
    bool m_fitPending = false;
    QMargins m_fittedFrame;
    QMargins m_fittedHidden;
    QRect m_area;
    THiddenFrame m_hiddenFrame;
    QTimer* m_frameWatch = nullptr;
    int m_frameWatchTicks = 0;
    bool m_tellPending = false;
    QPoint m_firstPlace;
    TTaskBarEntry m_entry = TTaskBarEntry::Own;
    TTaskBarMarker m_marker;
    QString m_caption;
};

// The one compact window, set by the application shell.
extern Tform_monitoring* form_monitoring;
