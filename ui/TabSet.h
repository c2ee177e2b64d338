#pragma once
// A tab bar whose selection changes only through one event that fires before the index
// moves and may veto it. It lays out and draws its tabs itself: each tab's right edge is
// kept as a running sum, so appending a tab costs the same however many there are, and
// a paint walks only the tabs in view (QTabBar lays out every tab on each append).

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QToolButton;

// The object attached to a tab. The tab list holds it; Clear and DeleteTab hand it back
// instead of releasing it.
class TTabObject {
public:
    virtual ~TTabObject() = default;
};

// Attaches a T. It may hold the object before owning it: an object whose constructor
// announces itself is attached from inside that constructor and adopted once it returns.
template <class T>
class TTabOwned final : public TTabObject {
public:
    explicit TTabOwned(std::unique_ptr<T> object) : m_object(object.get()), m_owner(std::move(object)) {}
    explicit TTabOwned(T* notYetOwned) : m_object(notYetOwned) {}

    T* get() const { return m_object; }
    void Adopt(std::unique_ptr<T> object)
    {
        if (object.get() == m_object)
            m_owner = std::move(object);
    }

private:
    T* m_object;
    std::unique_ptr<T> m_owner;
};

class TTabSet : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList tabs READ tabs WRITE setTabs)
    Q_PROPERTY(int tabIndex READ TabIndex WRITE setTabIndex)

public:
    // Tabs hang 20 px from the top edge, 5 px in from either end.
    static constexpr int TabHeight = 20;
    static constexpr int EndMargin = 5;

    explicit TTabSet(QWidget* parent = nullptr);
    ~TTabSet() override;

    int count() const { return static_cast<int>(m_tabs.size()); }
    QString tabText(int index) const;
    // Shown over the tab, and what a screen reader says of it beyond its caption.
    QString tabToolTip(int index) const;
    void setTabToolTip(int index, const QString& tip);

    // The selected tab, or -1 for none.
    int TabIndex() const { return m_tabIndex; }
    // No-op for the selected index; otherwise Change decides. Outside -1..count-1 throws.
    void setTabIndex(int index);
    // Back by one, from the first to the last; nothing with fewer than two tabs.
    void SelectPrevious();
    // The first tab in view; the scroll arrows move it.
    int FirstIndex() const { return m_first; }

    // Appends; the selection and its index stay as they are, no Change.
    void AddObject(const QString& text, std::unique_ptr<TTabObject> object);
    template <class T>
    T* Object(int index) const
    {
        if (index < 0 || index >= count())
            return nullptr;
        auto* holder = dynamic_cast<TTabOwned<T>*>(m_tabs[static_cast<std::size_t>(index)].object.get());
        return holder ? holder->get() : nullptr;
    }

    // The index stays while below the new count, else becomes count - 1; no Change.
    [[nodiscard]] std::unique_ptr<TTabObject> DeleteTab(int index);
    // Index -1, no Change; the objects come back in tab order.
    [[nodiscard]] std::vector<std::unique_ptr<TTabObject>> Clear();

    // Where tab `index` is drawn with the present scroll; left of the bar for tabs
    // scrolled past, right of the tab area for those not reached.
    QRect tabRect(int index) const;
    // The tab in view at `pos`, or -1.
    int tabAt(const QPoint& pos) const;

    // Texts only, without objects (placeholders of a form).
    QStringList tabs() const;
    void setTabs(const QStringList& texts);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;


Q_SIGNALS:
    // TabIndex() still holds the old index while this runs.
    void Change(int NewTab, bool& AllowChange);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // For assistive technology, which sees each tab as a page tab of the bar.
    static void InstallAccessibility();

    struct Tab {
        QString text;
        QString toolTip;
        std::unique_ptr<TTabObject> object;
        int right; // sum of the widths of this tab and all before it
    };

    int TabWidth(const QString& text) const;
    int LeftOf(int index) const { return index == 0 ? 0 : m_tabs[static_cast<std::size_t>(index - 1)].right; }
    void Remeasure(int from);
    // Pixels the tabs may take: the bar less its margins and, when shown, the arrows.
    int TabArea() const;
    bool Overflows() const;
    // Scrolls just enough that the selected tab is whole in view.
    void ShowSelected();
    void Scroll(int step);
    void UpdateArrows();

    std::vector<Tab> m_tabs;
    int m_tabIndex = -1;
    int m_first = 0;
    QToolButton* m_scrollLeft = nullptr;
    QToolButton* m_scrollRight = nullptr;
};
