#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar's panels: each has the width the form gives it, and grows when its text needs
// more, since the fonts here are not the ones the form was measured with. The bar places them
// from the left edge, the last one against the right edge, where it may cover what the panel
// before it does not need for its text, as the form's bar lets its last panel run to the end.

#include <QLabel>
#include <QStatusBar>

class StatusPanel : public QLabel {
    Q_OBJECT

public:
    StatusPanel(const QString& name, int formWidth, Qt::Alignment alignment, QWidget* bar);

    // The width the form gives the panel; it is wider only while its text needs more.
    void setFormWidth(int width);
    int formWidth() const { return formWidth_; }
    // The width the text needs, with the frame and indent.
    int textWidth() const;

    // Sets the text and fits the panel to it at once. A text set through QLabel is fitted at the
    // bar's next layout pass.
    void setText(const QString& text);

private:
    int formWidth_;
};

class PanelStatusBar : public QStatusBar {
    Q_OBJECT

public:
    using QStatusBar::QStatusBar;

    // Places the StatusPanel children, in the order they were made.
    void layOutPanels();

protected:
    bool event(QEvent* event) override;
};
