// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace {
// Moves a span along one axis the least that keeps it inside: start 900, length 300, area 0 to
// 1000 gives 700.
int PlaceAlong(int start, int length, int areaStart, int areaLength) {
    // A span as long as the area would invert clamp's bounds, so it starts at the area's start.
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}
} // namespace

QPoint PlaceInside(const QRect& wanted, const QRect& available) {
    // An empty area gives no bound to fit.
    if (available.isEmpty() || available.contains(wanted))
        return wanted.topLeft();
    return {PlaceAlong(wanted.x(), wanted.width(), available.x(), available.width()),
            PlaceAlong(wanted.y(), wanted.height(), available.y(), available.height())};
}

QPoint PlaceOnScreen(const QRect& wanted) {
    QScreen* screen = QGuiApplication::screenAt(wanted.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? PlaceInside(wanted, screen->availableGeometry()) : wanted.topLeft();
}
