#pragma once
// Colours and fonts shared by both windows.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

#include <memory>

class QLabel;
class QLineEdit;
class QString;
class QStyle;
class QWidget;

namespace look {

inline const QColor Cream{255, 251, 240};
inline const QColor MedGray{160, 160, 164};
inline const QColor Green{0, 128, 0};
inline const QColor WindowText{0, 0, 0};
// The flat edge of a value field.
inline const QColor FieldEdge{128, 128, 128};

// Liberation Sans, carried inside the program, at a character height in pixels.
QFont SansFont(int pixelHeight);
// The windows' own font: 11 px.
QFont WindowFont();
// The same with every property its own, for a part whose class a desktop theme gives a font
// (an item view's header: Windows' theme gives item views its icon title face), so that it
// takes none of that font's properties, whatever its parents set.
QFont PinnedWindowFont();

// Once, before any widget exists: the windows' font becomes the application's default, so
// no widget is ever laid out in the desktop's face first (a line edit lays out its empty
// text in the default font before it takes its own), and that face is not loaded for
// nothing. What Qt shows for the program (message boxes and other dialogs, menus, tool
// tips) keeps the desktop's fonts.
void MakeWindowFontTheDefault();

// The program's icon: the application's once the shell has given it.
QIcon ProgramIcon();

// The application's style: Fusion, drawing exactly as Fusion does, without loading an image
// format plugin to do it. A new style, for QApplication::setStyle to own.
QStyle* ProgramStyle();
// The value fields' font: 12 px, a narrow face, so "1,023.99 TB" fits a TOTAL field
// and "1,000.00 Gbps" the speed field.
QFont ValueFont();
// The same face set narrow (Arial Narrow's widths) at a character height in pixels, for a
// text the regular face is too wide for (a 6-byte MAC address in its field).
QFont NarrowFont(int pixelHeight);

// The windows' own light colours, whatever the desktop's palette: the form fixes cream
// and grey backgrounds, so every text on them is fixed dark too.
QPalette FormPalette();

// The page control's style: the desktop's choice of style must not move the form's
// places, and each page's client area is the form's 473 x 297.
QStyle* PageControlStyle(QWidget* owner);

// A widget drawn on a plain background of its own.
void FillBackground(QWidget* widget, const QColor& colour);

// Writes only a real change, so an idle value repaints nothing; a text wider than its
// field shows from its start, cut at the right edge.
void SetFieldText(QLineEdit* field, const QString& text);
// The same for a label: an unchanged text is not written, so nothing is laid out again.
void SetLabelText(QLabel* label, const QString& text);
// A text in a label too small for it: cut in the middle to what the label shows (its lines,
// where it wraps), the whole text in its tool tip.
void SetElidedText(QLabel* label, const QString& text);

// Makes a window visible, restored if minimised, and brings it to the front.
void ShowInFront(QWidget* window);

// A group's caption as a field's name begins: "IN (download)" gives "IN", "From last reset:"
// gives "From last reset".
QString GroupName(const QString& title);

// A drop-down list opens in a window of its own, which the font of the form around its box
// does not reach: a desktop theme's font for item views would draw it instead (Windows' icon
// title face, which Wine may not have and replaces with a serif face of the host's). Every
// list of `form` opens in its box's font.
void OpenListsInTheirBoxFont(QWidget* form);

// A page makes its widgets the first time it is shown, which saves the memory and start-up
// time of pages never opened. MadeForm sets up a page's form and only then hands it over, as
// setupUi itself resizes the page, whose resize handler must not find a form half made.
template <class Form>
std::unique_ptr<Form> MadeForm(QWidget* page)
{
    auto form = std::make_unique<Form>();
    form->setupUi(page);
    OpenListsInTheirBoxFont(page);
    return form;
}
// Made while the page is already visible, its widgets must be shown.
void ShowBuiltChildren(QWidget* page);

// A disabled container whose contents must still be drawn in their normal colours.
void KeepEnabledColours(QWidget* widget);

} // namespace look
