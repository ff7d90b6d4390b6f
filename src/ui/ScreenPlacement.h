#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window goes on the screen: at the position asked for when it fits there, otherwise
// moved inside the screen's available area (a high scale factor or a small screen makes the
// form's fixed position fall partly off the screen).

#include <QPoint>
#include <QRect>

// The top-left corner for a window wanted at `wanted`: `wanted`'s own when the window lies inside
// `available`; otherwise moved the least that puts it inside, or to the area's top-left corner
// along a side where the window is larger than the area.
QPoint PlaceInside(const QRect& wanted, const QRect& available);

// PlaceInside the available area of the screen at the wanted corner, or of the primary screen
// when no screen holds it.
QPoint PlaceOnScreen(const QRect& wanted);
