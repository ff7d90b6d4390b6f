// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Fonts.h"

#include <QStringList>

namespace {
QFont PixelFont(const QStringList& families, int pixelSize) {
    // The first family names the font, and setFamilies makes the whole list the order in which
    // families are tried.
    QFont font(families.first());
    font.setFamilies(families);
    // A pixel size, not points, so the text keeps its size against the forms' pixel layout
    // whatever the screen's DPI.
    font.setPixelSize(pixelSize);
    return font;
}
} // namespace

QFont FormFont(int pixelSize) {
    // One family only: where it is missing, Qt's own font matching picks the substitute.
    return PixelFont({QStringLiteral("MS Sans Serif")}, pixelSize);
}

QFont NewSongFont(int pixelSize, bool underline) {
    QFont font =
        PixelFont({QStringLiteral("新宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans Mono CJK SC")},
                  pixelSize);
    font.setUnderline(underline);
    return font;
}

QFont SongFont(int pixelSize) {
    return PixelFont({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans Mono CJK SC")},
                     pixelSize);
}
