#include "ui/unit_screen.h"

#include "ui_form_monitoring.h"

#include "ui/ErrorReport.h"
#include "ui/LabeledEdit.h"
#include "ui/Look.h"
#include "ui/MainFormUnit.h"
#include "ui/ScreenPlacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int CopyInterval = 1000;
constexpr int FrameWatchInterval = 50;
constexpr int FrameWatchTicks = 40;

} // namespace

Tform_monitoring* form_monitoring = nullptr;

Tform_monitoring::Tform_monitoring(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::form_monitoring>())
{
    // Before the children exist, so that none is laid out in another font first.
    setFont(look::WindowFont());
    m_ui->setupUi(this);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(CopyInterval);
    // Never early, so that a tick of the poll, due first, always comes before it.
    m_timer1->setTimerType(Qt::PreciseTimer);
    m_frameWatch = new QTimer(this);
    m_frameWatch->setObjectName(QStringLiteral("FrameWatch"));
    m_frameWatch->setInterval(FrameWatchInterval);
    connect(m_frameWatch, &QTimer::timeout, this, Guarded(this, &Tform_monitoring::FrameWatchTimer));

    connect(m_timer1, &QTimer::timeout, this, Guarded(this, &Tform_monitoring::Timer1Timer));
    connect(m_ui->b_pan, &QPushButton::clicked, this, Guarded(this, &Tform_monitoring::b_panClick));

    m_caption = windowTitle();
    ApplyLook();
    SetTaskBarEntry(TTaskBarEntry::None);
    if (MainForm) {
        MainForm->installEventFilter(this);
        // The copy rides on the poll's tick: each poll copies and starts the copy timer
        // over, so while polls come the program wakes once a second, and the timer
        // copies on its own only when they stop (an error box is open).
        connect(MainForm, &TMainForm::Polled, this, Guarded(this, &Tform_monitoring::MainFormPolled));
    }
    m_timer1->start();
}

Tform_monitoring::~Tform_monitoring() = default;

void Tform_monitoring::ApplyLook()
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QPalette colours = look::FormPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::WindowText, look::Green);
        colours.setColor(group, QPalette::ButtonText, look::Green);
    }
    setPalette(colours);
    m_ui->ledTotalIN->setFont(look::ValueFont());
    m_ui->ledTotalOUT->setFont(look::ValueFont());
    look::KeepCaptionsApart(this);
    m_ui->Label1->adjustSize();
    m_ui->Label2->adjustSize();
    m_ui->ledTotalIN->setAccessibleName(m_ui->Label1->text() + QStringLiteral(", ") + m_ui->ledTotalIN->labelText());
    m_ui->ledTotalOUT->setAccessibleName(m_ui->Label2->text() + QStringLiteral(", ") + m_ui->ledTotalOUT->labelText());
}

void Tform_monitoring::Timer1Timer()
{
    if (!MainForm)
        return;
    look::SetFieldText(m_ui->ledTotalIN, MainForm->TotalINText());
    look::SetFieldText(m_ui->ledTotalOUT, MainForm->TotalOUTText());
}

void Tform_monitoring::MainFormPolled()
{
    m_timer1->start();
    Timer1Timer();
}

void Tform_monitoring::b_panClick()
{
    if (MainForm)
        look::ShowInFront(MainForm);
}

// Sent before the window is mapped: what the desktop reads when it maps it is set here.
void Tform_monitoring::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        PlaceFirstTime();
    }
    TellTaskBar();
    m_tellPending = true;
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
}

// Later shows keep the place the user left it at.
void Tform_monitoring::PlaceFirstTime()
{
    QScreen* display = QGuiApplication::screenAt(FirstPlace);
    if (!display)
        display = QGuiApplication::primaryScreen();
    const QRect wanted(FirstPlace, OuterSize);
    m_area =
        display ? SafeArea(display->availableGeometry(), display->devicePixelRatio()) : QRect(FirstPlace, OuterSize);
    m_firstPlace = PlaceOnScreen(wanted, m_area);
    move(m_firstPlace);
    m_fitPending = true;
}

// A window manager frames a window before it first shows it, and only then is the frame's
// size known: the client area shrinks so that frame and title bar stay within the outer size.
// The frame may become known, or change, after the first expose (a busy window manager sets
// its extents later; Windows frames a window anew on a screen of another scale), so for a
// short while after it each change of the frame is fitted again.
bool Tform_monitoring::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MainForm && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        SetTaskBarEntry(event->type() == QEvent::Hide ? TTaskBarEntry::Own : TTaskBarEntry::None);
    QWindow* window = windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        if (m_fitPending) {
            m_fitPending = false;
            m_frameWatch->start();
            FitToFrame();
        }
        // Mapped and managed by now; a window manager that withdrew the window just before
        // may have dropped what was set before the map.
        if (m_tellPending) {
            m_tellPending = false;
            TellTaskBar();
        }
    }
    if (watched == window && m_frameWatch->isActive() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Expose))
        FitToFrame();
    return QWidget::eventFilter(watched, event);
}

// Only a frame not fitted yet: a user who moves or sizes the window meanwhile keeps the change.
void Tform_monitoring::FitToFrame()
{
    QWindow* window = windowHandle();
    const QMargins frame = window ? window->frameMargins() : QMargins();
    const QMargins hidden = window && m_hiddenFrame ? m_hiddenFrame(*window) : QMargins();
    if (frame.isNull() || (frame == m_fittedFrame && hidden == m_fittedHidden))
        return;
    m_fittedFrame = frame;
    m_fittedHidden = hidden;
    m_firstPlace = PlaceOnScreen(QRect(FirstPlace, OuterSize), m_area.marginsRemoved(hidden));
    // The client area's own place: Qt's idea of the frame may still be stale here.
    setGeometry(QRect(m_firstPlace + QPoint(frame.left(), frame.top()), OuterSize.shrunkBy(frame)));
}

void Tform_monitoring::FrameWatchTimer()
{
    FitToFrame();
    if (++m_frameWatchTicks >= FrameWatchTicks)
        m_frameWatch->stop();
}

void Tform_monitoring::SetTaskBarEntry(TTaskBarEntry entry)
{
    if (entry == m_entry)
        return;
    m_entry = entry;
    ApplyTaskBarEntry();
}

void Tform_monitoring::SetTaskBarMarker(TTaskBarMarker marker)
{
    m_marker = std::move(marker);
    ApplyTaskBarEntry();
}

// Without a marker, a tool window has no task-bar entry of its own.
void Tform_monitoring::ApplyTaskBarEntry()
{
    setWindowTitle(m_entry == TTaskBarEntry::Own ? ApplicationTitleText() : m_caption);
    const bool tool = !m_marker && m_entry == TTaskBarEntry::None;
    if (windowFlags().testFlag(Qt::Tool) != tool) {
        // A new window flag makes Qt hide the window; it comes back where it was.
        const bool shown = isVisible();
        setWindowFlag(Qt::Tool, tool);
        if (shown)
            show();
    } else if (isVisible()) {
        TellTaskBar();
    }
}

void Tform_monitoring::TellTaskBar()
{
    if (m_marker && windowHandle())
        m_marker(*windowHandle(), m_entry);
}

// With the main window hidden this is the last way back to it, so closing brings it back
// rather than leave the program running with no window.
void Tform_monitoring::closeEvent(QCloseEvent* event)
{
    if (MainForm && !MainForm->isVisible())
        look::ShowInFront(MainForm);
    QWidget::closeEvent(event);
}
