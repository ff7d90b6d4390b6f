// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Cursors.h"

#include <QHash>
#include <QPixmap>

namespace {
QHash<int, QCursor>& CursorTable() {
    // A function-local static, built on first use, so no lookup depends on the order of static
    // initialization.
    static QHash<int, QCursor> table;
    return table;
}
} // namespace

QCursor LoadHandCursor(const QString& name) {
    QPixmap image(QStringLiteral(":/res/%1.png").arg(name));
    if (image.isNull())
        return QCursor(Qt::PointingHandCursor);
    // Hot spot at (12, 1), the fingertip of the drawing.
    return QCursor(image, 12, 1);
}

void SetScreenCursor(int slot, const QCursor& cursor) {
    // Filling a slot again replaces the cursor it held.
    CursorTable().insert(slot, cursor);
}

QCursor ScreenCursor(int slot) {
    return CursorTable().value(slot, QCursor(Qt::ArrowCursor));
}
