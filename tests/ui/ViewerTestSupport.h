#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the viewer as assistive tools do: its text, caret, selection and colours through Qt's
// accessibility text interface of rveInfo.

#include "UiTestSupport.h"

#include "ui/viewer/TextInfo.h"
#include "ui/viewer/TextView.h"

#include <QAccessible>
#include <QLabel>
#include <QTimer>
#include <functional>

inline QAccessibleTextInterface* ViewerTextOf(TfrmText* viewer) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(viewer->rveInfo);
    return face ? face->textInterface() : nullptr;
}

inline QString ShownText(TfrmText* viewer) {
    QAccessibleTextInterface* text = ViewerTextOf(viewer);
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

inline QStringList ViewerLines(TfrmText* viewer) {
    return ShownText(viewer).split(QChar(u'\n'));
}

// Each line drawn as one character per unit: "." without a background, otherwise the index of
// its background among the viewer's highlight colours ("?" for any other attribute).
inline QStringList ViewerBackgrounds(TfrmText* viewer) {
    QAccessibleTextInterface* text = ViewerTextOf(viewer);
    QString map;
    const int count = text->characterCount();
    const QString all = text->text(0, count);
    for (int i = 0; i < count; ++i) {
        if (all[i] == QChar(u'\n')) {
            map += u'\n';
            continue;
        }
        int start = 0;
        int end = 0;
        const QString attributes = text->attributes(i, &start, &end);
        QChar mark(u'.');
        if (!attributes.isEmpty()) {
            mark = QChar(u'?');
            for (std::size_t c = 0; c < viewer->highlightColors.size(); ++c) {
                const QColor color = viewer->highlightColors[c];
                if (attributes == QStringLiteral("background-color:rgb(%1,%2,%3);")
                                      .arg(color.red())
                                      .arg(color.green())
                                      .arg(color.blue())) {
                    mark = QChar(u'0' + static_cast<int>(c));
                    break;
                }
            }
        }
        map += mark;
    }
    return map.split(QChar(u'\n'));
}

// The selection as (start, end) offsets, or the caret twice when nothing is selected.
inline QPair<int, int> ViewerSelection(TfrmText* viewer) {
    QAccessibleTextInterface* text = ViewerTextOf(viewer);
    if (text->selectionCount() == 0)
        return {text->cursorPosition(), text->cursorPosition()};
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    return {start, end};
}

inline QString ViewerCountText(int n) {
    return QStringLiteral(" 共有 %1 个匹配项").arg(n);
}

// Shows the viewer modally, as the result list does, runs `inside` once the pass over the file
// has ended, and closes it.
inline void ExecViewer(TfrmText* viewer, const std::function<void()>& inside) {
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, viewer, [&] {
        if (done || viewer->loading())
            return;
        done = true;
        inside();
        viewer->reject();
    });
    poll.start(5);
    viewer->exec();
}
