#include "ui/ScreenPlacement.h"

#include <algorithm>
#include <cmath>

namespace {

int PlaceOnAxis(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QRect SafeArea(const QRect& available, qreal ratio)
{
    // Qt rounds the screen's pixels to its own: at a fractional ratio each edge may lie up to
    // half a pixel outside the screen's.
    if (ratio == std::floor(ratio))
        return available;
    return available.adjusted(1, 1, -1, -1);
}

QPoint PlaceOnScreen(const QRect& wanted, const QRect& available)
{
    return {PlaceOnAxis(wanted.x(), wanted.width(), available.x(), available.width()),
            PlaceOnAxis(wanted.y(), wanted.height(), available.y(), available.height())};
}
