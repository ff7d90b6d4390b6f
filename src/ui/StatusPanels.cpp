// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StatusPanels.h"

#include <QEvent>
#include <algorithm>

StatusPanel::StatusPanel(const QString& name, int formWidth, Qt::Alignment alignment, QWidget* bar)
    : QLabel(bar), formWidth_(formWidth) {
    setObjectName(name);
    setAlignment(alignment | Qt::AlignVCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    resize(formWidth, height());
}

void StatusPanel::setFormWidth(int width) {
    formWidth_ = width;
    // A panel in a PanelStatusBar lets the bar place all panels, since its width shifts those
    // after it.
    if (auto* bar = qobject_cast<PanelStatusBar*>(parentWidget()))
        bar->layOutPanels();
    else
        resize(std::max(formWidth_, textWidth()), height());
}

int StatusPanel::textWidth() const {
    return sizeHint().width();
}

void StatusPanel::setText(const QString& text) {
    QLabel::setText(text);
    setFormWidth(formWidth_);
}

void PanelStatusBar::layOutPanels() {
    // Direct children only, so a StatusPanel nested inside another widget is left where it is.
    const QList<StatusPanel*> panels =
        findChildren<StatusPanel*>(QString(), Qt::FindDirectChildrenOnly);
    const int top = 2;
    const int h = std::max(0, height() - top);
    int left = 0;
    int textEnd = 0; // where the text of the panels so far ends: the last panel stays right of it
    for (qsizetype i = 0; i < panels.size(); ++i) {
        StatusPanel* panel = panels[i];
        const int needed = panel->textWidth();
        const int w = std::max(panel->formWidth(), needed);
        if (i + 1 < panels.size()) {
            panel->setGeometry(left, top, w, h);
            // Only the text's end is recorded, not the panel's, so the last panel may cover the
            // unused part of this one.
            textEnd = left + needed;
            left += w;
        } else {
            // Against the right edge unless that covers the earlier text: bar 400, w 100, textEnd
            // 350 gives x 350 and width max(50, needed).
            const int x = std::max(width() - w, textEnd);
            panel->setGeometry(x, top, std::max(width() - x, needed), h);
            // Raised so it draws over the panel before it where they overlap.
            panel->raise();
        }
    }
}

bool PanelStatusBar::event(QEvent* event) {
    // The base class handles every event first; its result is returned unchanged.
    const bool handled = QStatusBar::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest: // a panel's text changed through QLabel
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::FontChange:
        layOutPanels();
        break;
    default:
        break;
    }
    return handled;
}
