#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The application-wide cursor table: slot 1 holds the "hand4" pointing hand, slot 2 "hand3".

#include <QCursor>
#include <QString>

// Loads the 32 x 32 cursor image ":/res/<name>.png" with its hot spot at the fingertip (12, 1).
// Falls back to the platform's pointing hand when the image is missing.
QCursor LoadHandCursor(const QString& name);

void SetScreenCursor(int slot, const QCursor& cursor);
// The cursor in `slot`; the arrow for a slot never filled.
QCursor ScreenCursor(int slot);
