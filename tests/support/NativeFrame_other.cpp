/*
 * Platforms without a native reading give an empty rectangle.
 */
#include "NativeFrame.h"

namespace native {

QRect WindowRect(const QWidget*)
{
    return {};
}

QRect WorkArea(const QWidget*)
{
    return {};
}

} // namespace native
