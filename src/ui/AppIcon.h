#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The application icon: a magnifying glass over a page, drawn at 16, 24, 32 and 48 pixels.

#include <QIcon>

// All four sizes in one icon, so each window frame, task bar and switcher picks the nearest drawing
// instead of scaling one.
QIcon AppIcon();
