/*
 * Lays out, scrolls and draws a bar of tabs held in m_tabs, and presents it to assistive
 * technology. Each tab keeps its measured width and the running right edge of all tabs up to it.
 * Every change to captions, tabs or font re-sums edges through Reposition, starting at the first
 * tab that moved. UpdateArrows then clamps the scroll m_first and shows the arrows only while the
 * tabs overflow, and ShowSelected scrolls the least needed to keep the selection whole. tabRect
 * and tabAt turn the running edges into widget coordinates for painting, clicks, tool tips and the
 * accessible tabs, and a click selects only through setTabIndex and its OnChange veto.
 */
#include "ui/TabSet.h"

#include "ui/ErrorReport.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace {

constexpr int TextPadding = 6; // each side of a caption
// Width of each scroll arrow; the two sit side by side at the bar's right end and take 32 px from
// the tab area while shown.
constexpr int ArrowWidth = 16;

// The bar's own colours, whatever the desktop's palette: a tab's caption must stay
// readable on the light faces the bar is drawn in.
const QColor ButtonFace{240, 240, 240};
const QColor WindowColour{255, 255, 255};
const QColor Shadow{160, 160, 160};
const QColor Frame{0, 0, 0};
const QColor Caption{0, 0, 0};

} // namespace

TTabSet::TTabSet(QWidget* parent) : QWidget(parent)
{
    // Registers the accessible factory before any interface for this bar can be asked for;
    // InstallAccessibility does the work only once per process however many bars are made.
    InstallAccessibility();
    setFocusPolicy(Qt::NoFocus);
    // The vertical policy is Fixed, so the bar's height comes from sizeHint; the width follows the
    // layout, and the arrows take up any shortfall.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto makeArrow = [this](Qt::ArrowType direction, int step) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(direction);
        // Auto-repeat lets a held arrow scroll one tab per repeat; Scroll itself has no bounds
        // because UpdateArrows clamps m_first.
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        // Hidden until UpdateArrows finds the tabs wider than the bar.
        arrow->hide();
        connect(arrow, &QToolButton::clicked, this, [this, step] { Scroll(step); });
        return arrow;
    };
    m_scrollLeft = makeArrow(Qt::LeftArrow, -1);
    m_scrollRight = makeArrow(Qt::RightArrow, +1);
}

TTabSet::~TTabSet() = default;

QString TTabSet::tabText(int index) const
{
    return index >= 0 && index < count() ? m_tabs[static_cast<std::size_t>(index)].text : QString();
}

void TTabSet::setTabText(int index, const QString& text)
{
    setTabTexts({{index, text}});
}

void TTabSet::setTabTexts(const std::vector<std::pair<int, QString>>& texts)
{
    // count() stands for nothing changed; first ends as the lowest index whose caption really
    // changed, so tabs before it keep their edges. Entries out of range or with the same caption
    // are skipped.
    int first = count();
    for (const auto& [index, text] : texts) {
        if (index < 0 || index >= count())
            continue;
        Tab& tab = m_tabs[static_cast<std::size_t>(index)];
        if (tab.text == text)
            continue;
        tab.text = text;
        tab.width = TabWidth(text);
        first = std::min(first, index);
    }
    if (first == count())
        return;
    // One Reposition however many captions changed; new widths may push the selected tab out of
    // view, hence ShowSelected once the arrows have settled the scroll range.
    Reposition(first);
    UpdateArrows();
    ShowSelected();
    update();
}

QString TTabSet::tabToolTip(int index) const
{
    return index >= 0 && index < count() ? m_tabs[static_cast<std::size_t>(index)].toolTip : QString();
}

void TTabSet::setTabToolTip(int index, const QString& tip)
{
    if (index >= 0 && index < count())
        m_tabs[static_cast<std::size_t>(index)].toolTip = tip;
}

void TTabSet::setTabIndex(int index)
{
    // Checked before the range, so asking for the present index, including -1 with nothing
    // selected, neither throws nor calls OnChange.
    if (index == m_tabIndex)
        return;
    if (index < -1 || index >= count())
        throw std::out_of_range("Tab index out of bounds (" + std::to_string(index) + ")");
    bool allow = true;
    // A veto still runs ShowSelected and a repaint below. Example: with 3 tabs, a handler that
    // deletes two and allows index 2 leaves the old index, since 2 is no longer below count().
    if (OnChange)
        OnChange(index, allow);
    // The handler may have changed the tabs; only an index that is still valid takes effect.
    if (allow && index < count())
        m_tabIndex = index;
    ShowSelected();
    update();
}

void TTabSet::SelectPrevious()
{
    if (count() < 2)
        return;
    // With no selection (-1) or the first tab selected, the target wraps to the last tab.
    int target = m_tabIndex - 1;
    if (target < 0)
        target = count() - 1;
    setTabIndex(target);
}

void TTabSet::Append(const QString& text, std::any object)
{
    const int width = TabWidth(text);
    // LeftOf(count()) is read before push_back, so it is the present last tab's right edge; the
    // new tab's edge is that plus its width, and no other tab is summed again.
    m_tabs.push_back(Tab{text, {}, std::move(object), width, LeftOf(count()) + width});
    // ShowSelected is not needed: an appended tab never moves the selection, only the scroll
    // range.
    UpdateArrows();
    update();
}

void TTabSet::DeleteTab(int index)
{
    if (index < 0 || index >= count())
        return;
    // Tabs before index keep their edges, so Reposition starts at index; when the last tab went,
    // its loop does nothing. The selection is only pulled back when it now lies past the end.
    m_tabs.erase(m_tabs.begin() + index);
    Reposition(index);
    if (m_tabIndex >= count())
        m_tabIndex = count() - 1;
    UpdateArrows();
    update();
}

void TTabSet::DeleteTabs(const std::vector<bool>& going)
{
    // A stable in-place compaction: kept counts the survivors and is where the next one moves, and
    // selected becomes the selected tab's new index or stays -1 when it goes. Flags past the end
    // of going mean the tab stays.
    int kept = 0, first = -1, selected = -1;
    for (int i = 0; i < count(); ++i) {
        if (static_cast<std::size_t>(i) < going.size() && going[static_cast<std::size_t>(i)]) {
            if (first < 0)
                first = i;
            continue;
        }
        if (i == m_tabIndex)
            selected = kept;
        if (kept != i)
            m_tabs[static_cast<std::size_t>(kept)] = std::move(m_tabs[static_cast<std::size_t>(i)]);
        ++kept;
    }
    // With nothing flagged no tab moved, since a move needs kept to fall behind i, so the bar is
    // left as it was.
    if (first < 0)
        return;
    m_tabs.resize(static_cast<std::size_t>(kept));
    m_tabIndex = selected;
    // Tabs before the first deleted one kept both index and edge, so summing starts there.
    Reposition(first);
    UpdateArrows();
    update();
}

void TTabSet::Clear()
{
    m_tabs.clear();
    m_tabIndex = -1;
    m_first = 0;
    UpdateArrows();
    update();
}

QStringList TTabSet::tabs() const
{
    QStringList texts;
    for (const Tab& tab : m_tabs)
        texts << tab.text;
    return texts;
}

void TTabSet::setTabs(const QStringList& texts)
{
    // Clear sets the selection to -1 and AddTab never selects, so the bar ends with no selection
    // and with tabs that have no objects or tool tips.
    Clear();
    for (const QString& text : texts)
        AddTab(text);
}

QRect TTabSet::tabRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const int left = LeftOf(index);
    // Tab edges count from the first tab; subtracting the left edge of the first tab in view gives
    // widget x. Example: m_first 2 with LeftOf(2) 100 puts a tab whose left is 150 at x 55; tabs
    // scrolled past get a negative x.
    const int x = EndMargin + left - LeftOf(m_first);
    return {x, 0, m_tabs[static_cast<std::size_t>(index)].right - left, TabHeight};
}

int TTabSet::tabAt(const QPoint& pos) const
{
    // Points outside the tab area, including those over the arrows, hit no tab.
    if (pos.y() < 0 || pos.y() >= TabHeight || pos.x() < EndMargin || pos.x() >= EndMargin + TabArea())
        return -1;
    // The first tab whose right edge lies past the point.
    const int offset = pos.x() - EndMargin + LeftOf(m_first);
    const auto found = std::upper_bound(m_tabs.begin() + m_first, m_tabs.end(), offset,
                                        [](int x, const Tab& tab) { return x < tab.right; });
    return found == m_tabs.end() ? -1 : static_cast<int>(found - m_tabs.begin());
}

QSize TTabSet::sizeHint() const
{
    // The width that would show every tab with no arrows.
    return {2 * EndMargin + LeftOf(count()), TabHeight + 1};
}

QSize TTabSet::minimumSizeHint() const
{
    // Room for the two arrows inside the margins, so a narrowed bar can still scroll.
    return {2 * EndMargin + 2 * ArrowWidth, TabHeight + 1};
}

int TTabSet::TabWidth(const QString& text) const
{
    return fontMetrics().horizontalAdvance(text) + 2 * TextPadding;
}

void TTabSet::Reposition(int from)
{
    int right = LeftOf(from);
    for (auto tab = m_tabs.begin() + from; tab != m_tabs.end(); ++tab) {
        right += tab->width;
        tab->right = right;
    }
}

bool TTabSet::Overflows() const
{
    // Judged on the tabs alone, without arrows: the arrows appear only once the tabs no longer
    // fit, and then take their room from TabArea.
    return 2 * EndMargin + LeftOf(count()) > width();
}

int TTabSet::TabArea() const
{
    // Clamped at 0, so a bar narrower than its margins and arrows gives an empty area rather than
    // a negative one.
    return std::max(0, width() - 2 * EndMargin - (Overflows() ? 2 * ArrowWidth : 0));
}

void TTabSet::ShowSelected()
{
    if (m_tabIndex < 0)
        return;
    // A selection left of the view becomes the first tab in view; one ending past the area scrolls
    // forward only as far as needed; one already whole in view leaves the scroll alone.
    if (m_tabIndex < m_first) {
        m_first = m_tabIndex;
        UpdateArrows();
        return;
    }
    if (const int first = FirstToShow(m_tabIndex); first > m_first) {
        m_first = first;
        UpdateArrows();
    }
}

// The first tab in view from which tab `last` still ends inside the tab area: the
// least scroll that shows it whole.
int TTabSet::FirstToShow(int last) const
{
    // needed is how far the tabs must scroll for tab last to end at the area's right edge; the
    // search finds the first tab j whose right reaches it, and the view starts after j. Example:
    // rights 50, 100, 150, 200, area 120, last 3: needed is 80, j is 1, so the view starts at 2
    // and tab 3 ends at 200 - 100 = 100. A tab wider than the area gives last itself, with its
    // left edge shown.
    const int needed = m_tabs[static_cast<std::size_t>(last)].right - TabArea();
    if (needed <= 0)
        return 0;
    const auto from = std::lower_bound(m_tabs.begin(), m_tabs.begin() + last, needed,
                                       [](const Tab& tab, int x) { return tab.right < x; });
    return std::min(static_cast<int>(from - m_tabs.begin()) + 1, last);
}

void TTabSet::Scroll(int step)
{
    // No bounds here: UpdateArrows clamps m_first to the valid range straight after.
    m_first += step;
    UpdateArrows();
    update();
}

// Shows the arrows while the tabs overflow and keeps the scroll where the last tab
// can end no further left than the area's right edge.
void TTabSet::UpdateArrows()
{
    const bool overflow = Overflows();
    // lastFirst is the furthest scroll, the one that brings the last tab's end to the area's right
    // edge; without overflow it is 0 and every tab shows from the first.
    const int lastFirst = overflow && !m_tabs.empty() ? FirstToShow(count() - 1) : 0;
    m_first = std::clamp(m_first, 0, lastFirst);
    // isVisibleTo asks about the arrow relative to the bar, not the screen, so the check holds
    // while the bar itself is hidden; visibility is set only when it has to change.
    if (m_scrollLeft->isVisibleTo(this) != overflow) {
        m_scrollLeft->setVisible(overflow);
        m_scrollRight->setVisible(overflow);
    }
    // Each arrow is disabled at its own end of the scroll range.
    m_scrollLeft->setEnabled(m_first > 0);
    m_scrollRight->setEnabled(m_first < lastFirst);
}

bool TTabSet::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Off the tabs tabAt gives -1 and tabToolTip(-1) is empty, so the tip hides. Passing the
        // tab's rect lets Qt hide the tip once the pointer leaves that tab, and returning true
        // keeps QWidget from handling the event too.
        const QString tip = tabToolTip(tabAt(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, tabRect(tabAt(help->pos())));
        return true;
    }
    return QWidget::event(event);
}

void TTabSet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // A new font changes every caption's width, so all tabs are measured and summed again;
        // updateGeometry tells the layout that sizeHint has changed.
        for (Tab& tab : m_tabs)
            tab.width = TabWidth(tab.text);
        Reposition(0);
        UpdateArrows();
        ShowSelected();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void TTabSet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The right arrow sits outermost, the left one just inside it. A new width changes TabArea,
    // and with it the scroll range and whether the selection is still whole in view.
    m_scrollLeft->setGeometry(width() - 2 * ArrowWidth, 0, ArrowWidth, TabHeight);
    m_scrollRight->setGeometry(width() - ArrowWidth, 0, ArrowWidth, TabHeight);
    UpdateArrows();
    ShowSelected();
}

// A click selects through setTabIndex, so the change event comes before the index moves.
void TTabSet::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored and so pass on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int index = tabAt(event->position().toPoint());
    try {
        if (index >= 0)
            setTabIndex(index);
    } catch (...) {
        // The change handler's error must not unwind through Qt's event delivery.
        ReportCurrentException(this);
    }
    event->accept();
}

void TTabSet::wheelEvent(QWheelEvent* event)
{
    // Ignored so the wheel passes to the parent: the bar neither scrolls nor changes tab on it.
    event->ignore();
}

// A checkerboard of button face and white behind tabs that hang from a soft top: only
// the thin shadow line marks the top edge, broken where the selected tab joins the page.
void TTabSet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ButtonFace);
    painter.fillRect(rect(), QBrush(WindowColour, Qt::Dense4Pattern));
    painter.setPen(Shadow);
    // The shadow runs across the whole top, including the space beyond the last tab.
    painter.drawLine(0, 0, width() - 1, 0);

    const int areaRight = EndMargin + TabArea();
    // Clipped to the tab area, so no tab draws under the arrows; the loop starts at the first tab
    // in view and stops at the first one that starts past the area.
    painter.setClipRect(0, 0, areaRight, height());
    painter.setFont(font());
    const int bottom = TabHeight - 1;
    for (int i = m_first; i < count(); ++i) {
        const QRect tab = tabRect(i);
        if (tab.left() >= areaRight)
            break;
        // The selected tab takes the button face and the others white; the frame polyline leaves
        // each tab's top open.
        const bool selected = i == m_tabIndex;
        const int l = tab.left();
        const int r = tab.right();
        // Bottom corners cut by two pixels.
        const QPoint outline[] = {{l, 0}, {l, bottom - 2}, {l + 2, bottom}, {r - 2, bottom}, {r, bottom - 2}, {r, 0}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? ButtonFace : WindowColour);
        painter.drawPolygon(outline, static_cast<int>(std::size(outline)));
        painter.setPen(Frame);
        painter.drawPolyline(outline, static_cast<int>(std::size(outline)));
        // Only unselected tabs get the shadow across their top, so the line is missing over the
        // selected tab.
        if (!selected) {
            painter.setPen(Shadow);
            painter.drawLine(l, 0, r, 0);
        }
        painter.setPen(Caption);
        // Inset a pixel from the side and bottom frame lines, so the caption centres inside the
        // outline.
        painter.drawText(tab.adjusted(1, 0, -1, -1), Qt::AlignCenter, m_tabs[static_cast<std::size_t>(i)].text);
    }
}

namespace {

// One tab as assistive technology sees it: a page tab named by its caption and
// described by its tool tip, selected when it is the bar's selection.
class TTabAccessible : public QAccessibleInterface {
public:
    // Holds the bar through a QPointer and an index, not a tab: once the bar is deleted or the
    // index is no longer below count(), isValid fails and every query gives an empty answer.
    TTabAccessible(TTabSet* bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    // No QObject stands behind a single tab, a tab has no children, and setText does nothing.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return m_bar->tabText(m_index).trimmed();
        if (kind == QAccessible::Description || kind == QAccessible::Help)
            return m_bar->tabToolTip(m_index);
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        // tabRect is in the bar's coordinates, while the interface reports screen coordinates.
        return {m_bar->mapToGlobal(tab.topLeft()), tab.size()};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && m_bar->TabIndex() == m_index;
        // Tabs scrolled past on the left count as invisible; those beyond the right end of the
        // area do not.
        state.invisible = !isValid() || m_index < m_bar->FirstIndex();
        return state;
    }

private:
    QPointer<TTabSet> m_bar;
    int m_index;
};

// The bar as a page tab list whose children are its tabs, made on demand.
class TTabSetAccessible : public QAccessibleWidget {
public:
    explicit TTabSetAccessible(TTabSet* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

    int childCount() const override { return Bar()->count(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= Bar()->count())
            return nullptr;
        // Made once per tab and kept by Qt's registry for the rest of the run.
        auto& made = m_children[index];
        if (!made)
            made = QAccessible::registerAccessibleInterface(new TTabAccessible(Bar(), index));
        return QAccessible::accessibleInterface(made);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A linear search over the interfaces made so far, matching by identity.
        for (const auto& [index, id] : m_children)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }

    ~TTabSetAccessible() override
    {
        // Every interface this bar registered leaves Qt's registry with it.
        for (const auto& [index, id] : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    TTabSet* Bar() const { return static_cast<TTabSet*>(widget()); }
    mutable std::map<int, QAccessible::Id> m_children;
};

QAccessibleInterface* TabSetAccessibleFactory(const QString& className, QObject* object)
{
    // Any object other than a TTabSet widget gets nullptr, so other factories or Qt's own handling
    // decide for it.
    if (className == QLatin1String("TTabSet") && object && object->isWidgetType())
        return new TTabSetAccessible(static_cast<TTabSet*>(object));
    return nullptr;
}

} // namespace

void TTabSet::InstallAccessibility()
{
    // A function-local static's initialiser runs once per process, so the factory is installed
    // once however many bars are built.
    static const bool installed = [] {
        QAccessible::installFactory(&TabSetAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
