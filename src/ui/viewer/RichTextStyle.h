#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's style sheet: numbered text styles and paragraph styles. Text in the viewer's
// document refers to a text style by its index; highlight styles are appended at the end and never
// removed, so an index stays valid for the life of the sheet.

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>
#include <vector>

namespace sorvane::ui {

struct TextStyle {
    QString name;
    QString fontName = QStringLiteral("Arial");
    int size = 10; // points
    // No value: the window text colour, which follows the palette.
    std::optional<QColor> color;
    // No value: no background of its own.
    std::optional<QColor> backColor;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool jump = false; // a hypertext jump

    QFont font() const;
};

struct ParaStyle {
    QString name;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool noWrap = false; // lines are never wrapped: long lines scroll sideways
};

class RichTextStyle {
public:
    // The designed styles: text styles "Normal text", "Heading", "Subheading", "Keywords",
    // "Jump 1", "Jump 2"; paragraph styles "Paragraph Style" (left, not wrapped), "Centered".
    RichTextStyle();

    // Appends `style` and returns its index.
    int AddTextStyle(const TextStyle& style);

    std::vector<TextStyle> TextStyles;
    std::vector<ParaStyle> ParaStyles;
};

} // namespace sorvane::ui
