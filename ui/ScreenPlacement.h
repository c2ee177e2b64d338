#pragma once
// Where a window goes on a screen: the compact window's first place, kept inside what the
// desktop leaves free of panels.

#include <QPoint>
#include <QRect>

// Of a screen's available area as Qt gives it at that device pixel ratio, the part that
// surely lies on the screen's own.
QRect SafeArea(const QRect& available, qreal ratio);

// Where a window meant for `wanted` goes so it lies wholly on `available`, moved the least
// distance; one larger than the area keeps its top-left corner, and so its title bar, on it.
QPoint PlaceOnScreen(const QRect& wanted, const QRect& available);
