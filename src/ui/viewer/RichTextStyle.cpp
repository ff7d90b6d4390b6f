// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/RichTextStyle.h"

namespace sorvane::ui {

// Builds the font from the style's family, point size and flags. The colours are not part of a
// QFont and stay with the style.
QFont TextStyle::font() const {
    QFont f(fontName);
    f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    return f;
}

// The order of the pushes fixes each style's index: normal text 0, heading 1, subheading 2,
// keywords 3, and the two jumps 4 and 5. Styles added later therefore start at 6.
RichTextStyle::RichTextStyle() {
    const QColor blue(0, 0, 255);
    const QColor navy(0, 0, 128);
    const QColor maroon(128, 0, 0);
    const QColor green(0, 128, 0);

    TextStyle normal;
    normal.name = QStringLiteral("Normal text");
    TextStyles.push_back(normal);

    TextStyle heading;
    heading.name = QStringLiteral("Heading");
    heading.bold = true;
    heading.color = blue;
    TextStyles.push_back(heading);

    TextStyle subheading;
    subheading.name = QStringLiteral("Subheading");
    subheading.bold = true;
    subheading.color = navy;
    TextStyles.push_back(subheading);

    TextStyle keywords;
    keywords.name = QStringLiteral("Keywords");
    keywords.italic = true;
    keywords.color = maroon;
    TextStyles.push_back(keywords);

    for (const char* name : {"Jump 1", "Jump 2"}) {
        TextStyle jump;
        jump.name = QString::fromLatin1(name);
        jump.underline = true;
        jump.color = green;
        jump.jump = true;
        TextStyles.push_back(jump);
    }

    // The first paragraph style never wraps; the centered one does.
    ParaStyles.push_back({QStringLiteral("Paragraph Style"), Qt::AlignLeft, true});
    ParaStyles.push_back({QStringLiteral("Centered"), Qt::AlignHCenter, false});
}

// The index is the new size minus one, so the first style added after construction gets index 6.
int RichTextStyle::AddTextStyle(const TextStyle& style) {
    TextStyles.push_back(style);
    return static_cast<int>(TextStyles.size()) - 1;
}

} // namespace sorvane::ui
