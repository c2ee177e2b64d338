#include "ui/LabeledEdit.h"

#include "ui/Look.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace {
constexpr int LabelHeight = 13;
constexpr int LabelGap = 3;
} // namespace

TLabeledEdit::TLabeledEdit(QWidget* parent)
    : QLineEdit(parent), m_label(new QLabel(parent)), m_textColor(look::WindowText)
{
    setReadOnly(true);
    setFrame(false);
    setTextMargins(2, 0, 1, 0);
    // Painted edge to edge, so a changed value repaints the field alone, not the containers
    // beneath it: most of the cost of an idle second.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_label->setObjectName(QStringLiteral("label"));
    // A field destroyed on its own takes its label along; with the container both go anyway.
    connect(this, &QObject::destroyed, m_label.data(), &QObject::deleteLater);
    m_label->installEventFilter(this);
    ApplyColours();
    PlaceLabel();
}

TLabeledEdit::~TLabeledEdit() = default;

QString TLabeledEdit::labelText() const
{
    return m_label ? m_label->text() : QString();
}

void TLabeledEdit::setLabelText(const QString& text)
{
    if (!m_label)
        return;
    m_label->setText(text);
    PlaceLabel();
}

void TLabeledEdit::setTextColor(const QColor& color)
{
    m_textColor = color;
    ApplyColours();
}

void TLabeledEdit::setHint(const QString& hint)
{
    m_hint = hint;
    ApplyHint();
}

void TLabeledEdit::setShowHint(bool show)
{
    m_showHint = show;
    ApplyHint();
}

void TLabeledEdit::ApplyHint()
{
    setToolTip(m_showHint ? m_hint : QString());
}

void TLabeledEdit::setVisible(bool visible)
{
    QLineEdit::setVisible(visible);
    if (m_label)
        m_label->setVisible(visible);
}

// The label takes its container's font, which may change after the caption is set.
bool TLabeledEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label && event->type() == QEvent::FontChange)
        PlaceLabel();
    return QLineEdit::eventFilter(watched, event);
}

void TLabeledEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void TLabeledEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::ParentChange && m_label && m_label->parentWidget() != parentWidget()) {
        m_label->setParent(parentWidget());
        PlaceLabel();
        m_label->setVisible(!isHidden());
    }
}

// Label's bottom 3 px above the field's top; width follows the text.
void TLabeledEdit::PlaceLabel()
{
    if (!m_label)
        return;
    m_label->setGeometry(x(), y() - LabelGap - LabelHeight, m_label->sizeHint().width(), LabelHeight);
}

void TLabeledEdit::ApplyColours()
{
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, look::Cream);
        colours.setColor(group, QPalette::Window, look::Cream);
        colours.setColor(group, QPalette::Text, m_textColor);
    }
    setPalette(colours);
}

// Flat: a single-line border instead of the style's sunken frame.
void TLabeledEdit::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Active, QPalette::Base));
    }
    QLineEdit::paintEvent(event);
    // Four filled lines: an outlined rectangle takes the raster engine's stroking path,
    // a third of the field's whole paint.
    QPainter painter(this);
    const int w = width();
    const int h = height();
    for (const QRect& edge :
         {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 1, 1, h - 2), QRect(w - 1, 1, 1, h - 2)})
        painter.fillRect(edge, look::FieldEdge);
}

namespace look {

void KeepCaptionsApart(QWidget* window)
{
    constexpr int Gap = 4;
    const QList<TLabeledEdit*> fields = window->findChildren<TLabeledEdit*>();
    for (const TLabeledEdit* field : fields) {
        int next = std::numeric_limits<int>::max();
        for (const TLabeledEdit* other : fields)
            if (other->parentWidget() == field->parentWidget() && other->y() == field->y() && other->x() > field->x())
                next = std::min(next, other->x());
        QLabel* label = field->EditLabel();
        const int room = next == std::numeric_limits<int>::max() ? 0 : next - Gap - label->x();
        if (room <= 0 || label->sizeHint().width() <= room)
            continue;
        QFont narrower = label->font();
        narrower.setStretch(QFont::Unstretched * room / label->sizeHint().width());
        label->setFont(narrower);
    }
}

} // namespace look
