#pragma once
// A tab bar whose selection changes only through one event that fires before the index
// moves and may veto it. Each tab may refer to an object of its owner's, which the bar
// never owns: deleting or clearing tabs leaves the objects alone. It lays out and draws its tabs itself: each tab's
// right edge is kept as a running sum, so appending a tab costs the same however many there are, and a paint walks only
// the tabs in view (QTabBar lays out every tab on each append).

#include <QStringList>
#include <QWidget>

#include <any>
#include <functional>
#include <utility>
#include <vector>

class QToolButton;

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
    // A new caption: the tab is measured again and the tabs after it move; the selected
    // tab stays whole in view. No OnChange.
    void setTabText(int index, const QString& text);
    // Many at once, each (index, caption): the tabs move once however many change.
    void setTabTexts(const std::vector<std::pair<int, QString>>& texts);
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

    // Runs before a selection moves, with TabIndex() still the old index; setting
    // AllowChange to false keeps it. A direct call, so an error in it reaches the
    // caller of setTabIndex.
    std::function<void(int NewTab, bool& AllowChange)> OnChange;

    // Appends; the selection and its index stay as they are, no OnChange.
    template <class T>
    void AddObject(const QString& text, T* object)
    {
        Append(text, std::any(object));
    }
    void AddTab(const QString& text) { Append(text, {}); }
    // The object tab `index` refers to, when it is a T; else nullptr.
    template <class T>
    T* Object(int index) const
    {
        if (index < 0 || index >= count())
            return nullptr;
        T* const* object = std::any_cast<T*>(&m_tabs[static_cast<std::size_t>(index)].object);
        return object ? *object : nullptr;
    }

    // The index stays while below the new count, else becomes count - 1; no OnChange.
    void DeleteTab(int index);
    // Deletes every tab whose flag is set, in one pass however many go. A selected tab
    // that stays keeps its selection at its new index; one that goes leaves index -1.
    // No OnChange.
    void DeleteTabs(const std::vector<bool>& going);
    // Index -1, no OnChange.
    void Clear();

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
        std::any object; // a pointer, never owned
        int width;       // measured once, and again only when the font changes
        int right;       // sum of the widths of this tab and all before it
    };

    void Append(const QString& text, std::any object);
    int TabWidth(const QString& text) const;
    int LeftOf(int index) const { return index == 0 ? 0 : m_tabs[static_cast<std::size_t>(index - 1)].right; }
    // The right edges from tab `from` on, after tabs before them went or changed width.
    void Reposition(int from);
    // Pixels the tabs may take: the bar less its margins and, when shown, the arrows.
    int TabArea() const;
    bool Overflows() const;
    // Scrolls just enough that the selected tab is whole in view.
    void ShowSelected();
    int FirstToShow(int last) const;
    void Scroll(int step);
    void UpdateArrows();

    std::vector<Tab> m_tabs;
    int m_tabIndex = -1;
    int m_first = 0;
    QToolButton* m_scrollLeft = nullptr;
    QToolButton* m_scrollRight = nullptr;
};
