#include "ui/Look.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QResource>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace look {

namespace {

// `font` with every property its own, so that none falls back to a font a desktop theme
// gives the widget's class.
QFont Pinned(QFont font)
{
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

// The faces the look is measured in travel inside the program, so the fields fit on any
// machine whatever fonts it has. Loaded once, on the first font asked for. They are stored
// uncompressed and handed over in place: read from a file, each face would be copied to the
// heap twice (once to register it, once more to open it), 1.5 MB for the two.
QString CarriedFamily()
{
    static const QString family = [] {
        QString name = QStringLiteral("Liberation Sans");
        for (const QString& file : {QStringLiteral(":/fonts/LiberationSans-Regular.ttf"),
                                    QStringLiteral(":/fonts/LiberationSans-Bold.ttf")}) {
            const QResource face(file);
            const QByteArray data =
                face.compressionAlgorithm() == QResource::NoCompression
                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), qsizetype(face.size()))
                    : face.uncompressedData();
            const QStringList families =
                QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(data));
            if (!families.isEmpty())
                name = families.front();
        }
        return name;
    }();
    return family;
}

// Liberation Sans at this width has Liberation Sans Narrow's (and Arial Narrow's) advances.
constexpr int NarrowStretch = 82;

} // namespace

QFont SansFont(int pixelHeight)
{
    QFont font;
    // Glyphs the carried face lacks come from the nearest sans face the system has.
    font.setFamilies({CarriedFamily(), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    // Widths as designed, not as a desktop's full hinting would round each letter: the
    // fields are sized for them.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QFont WindowFont()
{
    return SansFont(11);
}

QFont PinnedWindowFont()
{
    return Pinned(WindowFont());
}

void MakeWindowFontTheDefault()
{
    // By class, as QApplication::font(widget) looks them up: the desktop's per-class fonts
    // where its theme gives some, its general font where not.
    static constexpr const char* QtsOwn[] = {"QDialog", "QMessageBox", "QMenu", "QTipLabel"};
    std::vector<QFont> desktop;
    for (const char* name : QtsOwn)
        desktop.push_back(QApplication::font(name));
    // QGuiApplication's, as QApplication's would drop the theme's per-class fonts.
    QGuiApplication::setFont(WindowFont());
    for (std::size_t i = 0; i < desktop.size(); ++i)
        QApplication::setFont(desktop[i], QtsOwn[i]);
}

QFont ValueFont()
{
    return NarrowFont(12);
}

QFont NarrowFont(int pixelHeight)
{
    QFont font = SansFont(pixelHeight);
    font.setStretch(NarrowStretch);
    return font;
}

QPalette FormPalette()
{
    // Fusion's light colours, written out: Fusion itself turns dark under a dark desktop
    // scheme. Every role of every group is set, so each one passes down to the children
    // over the palettes a platform theme gives their classes (labels, buttons, views).
    struct Role {
        QPalette::ColorRole role;
        QColor normal, disabled;
    };
    static const QPalette palette = [] {
        const Role roles[] = {
            {QPalette::WindowText, WindowText, {190, 190, 190}},
            {QPalette::Button, {239, 239, 239}, {239, 239, 239}},
            {QPalette::Light, {255, 255, 255}, {255, 255, 255}},
            {QPalette::Midlight, {202, 202, 202}, {202, 202, 202}},
            {QPalette::Dark, {159, 159, 159}, {190, 190, 190}},
            {QPalette::Mid, {184, 184, 184}, {184, 184, 184}},
            {QPalette::Text, WindowText, {190, 190, 190}},
            {QPalette::BrightText, {255, 255, 255}, {255, 255, 255}},
            {QPalette::ButtonText, WindowText, {190, 190, 190}},
            {QPalette::Base, {255, 255, 255}, {239, 239, 239}},
            {QPalette::Window, {239, 239, 239}, {239, 239, 239}},
            {QPalette::Shadow, {118, 118, 118}, {177, 177, 177}},
            {QPalette::Highlight, {0, 102, 204}, {145, 145, 145}}, // white on it reads as well as black on white
            {QPalette::HighlightedText, {255, 255, 255}, {255, 255, 255}},
            {QPalette::Link, {0, 0, 255}, {0, 0, 255}},
            {QPalette::LinkVisited, {255, 0, 255}, {255, 0, 255}},
            {QPalette::AlternateBase, {247, 247, 247}, {247, 247, 247}},
            {QPalette::NoRole, {0, 0, 0}, {0, 0, 0}},
            {QPalette::ToolTipBase, {255, 255, 220}, {255, 255, 220}},
            {QPalette::ToolTipText, {0, 0, 0}, {0, 0, 0}},
            {QPalette::PlaceholderText, {0, 0, 0, 128}, {0, 0, 0, 128}},
        };
        static_assert(std::size(roles) == QPalette::NColorRoles);
        QPalette light;
        for (const Role& r : roles) {
            light.setColor(QPalette::Active, r.role, r.normal);
            light.setColor(QPalette::Inactive, r.role, r.normal);
            light.setColor(QPalette::Disabled, r.role, r.disabled);
        }
        return light;
    }();
    return palette;
}

namespace {

// A PNG read as one: left to guess, the image reader loads every image format plugin (the
// SVG one with Qt Svg, 0.4 MB between them) to ask each whether it can read it.
QPixmap ReadPng(const QString& file)
{
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// Qt's raster engine gives any one fill of 96 spans or more (a span a row: a line, or the
// edge of a frame, 96 rows tall) to its thread pool, which starts a thread a core for it and
// keeps them half a minute: at the main window's first paint, two threads (a megabyte each
// under Wine) and some 150 hand-overs, for frames a pixel wide. The frames these styles draw
// are drawn a band of rows at a time, so that each fill stays on the thread that asks for it.
void DrawInBands(QPainter* painter, const QRect& area, const std::function<void()>& draw)
{
    // Rows of the device, with room for a few spans a row (the fields cut holes in them).
    constexpr qreal BandDeviceRows = 12;
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1;
    const int rows = std::max(1, static_cast<int>(BandDeviceRows / std::max<qreal>(ratio, 1)));
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter->save();
        painter->setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)),
                             Qt::IntersectClip);
        draw();
        painter->restore();
    }
}

// Fusion, with its group box frame drawn as Fusion draws it but from a picture read once
// with ReadPng: Fusion reads it by name alone at the first group box it paints.
class TProgramStyle : public QProxyStyle {
public:
    TProgramStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))),
          m_groupBox(ReadPng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png")))
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_FrameGroupBox || m_groupBox.isNull()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        constexpr int FusionTopMargin = 3;
        int top = FusionTopMargin;
        // A box with a caption (or a check box) has its frame start below it.
        if (const auto* box = qobject_cast<const QGroupBox*>(widget);
            !box || box->isCheckable() || !box->title().isEmpty())
            top += std::max(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
        const QRect frame = option->rect.adjusted(0, top, 0, 0);
        DrawInBands(painter, frame, [&] { qDrawBorderPixmap(painter, frame, QMargins(6, 6, 6, 6), m_groupBox); });
    }

private:
    QPixmap m_groupBox;
};

// Fusion, with the page control's pages inset 4 px from the pane's sides and bottom and
// 2 px below the tabs: the form's page of 473 x 297 in a page control of 481 x 325.
class TPageControlStyle : public QProxyStyle {
public:
    TPageControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        if (element == SE_TabWidgetTabContents)
            return QProxyStyle::subElementRect(SE_TabWidgetTabPane, option, widget).adjusted(4, 2, -4, -4);
        return QProxyStyle::subElementRect(element, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_FrameTabWidget) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        DrawInBands(painter, option->rect, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
    }
};

} // namespace

QIcon ProgramIcon()
{
    // The shell gives the application this icon at its start: a window made after that
    // takes it from there instead of decoding the picture again.
    const QIcon carried = QGuiApplication::windowIcon();
    return carried.isNull() ? QIcon(ReadPng(QStringLiteral(":/app/webmonitor.png"))) : carried;
}

QStyle* ProgramStyle()
{
    return new TProgramStyle;
}

QStyle* PageControlStyle(QWidget* owner)
{
    auto* style = new TPageControlStyle;
    style->setParent(owner);
    return style;
}

void FillBackground(QWidget* widget, const QColor& colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colour);
    widget->setPalette(colours);
    widget->setAutoFillBackground(true);
}

void SetFieldText(QLineEdit* field, const QString& text)
{
    if (field->text() == text)
        return;
    field->setText(text);
    field->setCursorPosition(0);
}

void SetLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void SetElidedText(QLabel* label, const QString& text)
{
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    const int lines = std::max(1, label->contentsRect().height() / std::max(1, metrics.lineSpacing()));
    QString shown = text;
    if (metrics.horizontalAdvance(text) > width) {
        if (lines > 1 && metrics.boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, text).height() <=
                             label->contentsRect().height()) {
            label->setWordWrap(true);
        } else {
            // Of the lines the label has, the last keeps a little room for a wrap's ragged edge.
            label->setWordWrap(false);
            shown = metrics.elidedText(text, Qt::ElideMiddle, width);
        }
    }
    SetLabelText(label, shown);
    label->setToolTip(shown == text ? QString() : text);
}

void ShowInFront(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

QString GroupName(const QString& title)
{
    QString name = title.section(QStringLiteral(" ("), 0, 0).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

void OpenListsInTheirBoxFont(QWidget* form)
{
    for (QComboBox* box : form->findChildren<QComboBox*>())
        box->view()->setFont(Pinned(box->font()));
}

void ShowBuiltChildren(QWidget* page)
{
    if (!page->isVisible())
        return; // shown with the page
    const QList<QWidget*> children = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        if (!child->isWindow() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
}

void KeepEnabledColours(QWidget* widget)
{
    QPalette colours = widget->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        colours.setColor(QPalette::Disabled, r, colours.color(QPalette::Active, r));
    }
    widget->setPalette(colours);
}

} // namespace look
