// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppIcon.h"

QIcon AppIcon() {
    QIcon icon;
    // One drawing per size, such as ":/res/sorvane-24.png" for the 24-pixel one.
    for (int size : {16, 24, 32, 48})
        icon.addFile(QStringLiteral(":/res/sorvane-%1.png").arg(size), QSize(size, size));
    return icon;
}
