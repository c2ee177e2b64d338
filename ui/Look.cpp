#include "ui/Look.h"

#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <memory>

namespace look {

QFont SansFont(int pixelHeight)
{
    QFont font;
    // Metric-compatible stand-ins first, so texts fit fields sized for the original font.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    return font;
}

QFont WindowFont()
{
    return SansFont(11);
}

QFont ValueFont()
{
    return NarrowFont(12);
}

QFont NarrowFont(int pixelHeight)
{
    QFont font = SansFont(pixelHeight);
    // Arial Narrow's metrics first; DejaVu's condensed face is wider but still fits.
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    return font;
}

QPalette FormPalette()
{
    static const QPalette palette = [] {
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette light = fusion->standardPalette();
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                light.setColor(group, role, WindowText);
        return light;
    }();
    return palette;
}

namespace {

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
};

} // namespace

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
