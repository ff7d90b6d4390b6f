#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A band of the main window laid out as the form was designed: each control keeps its designed
// place, and when the window is wider than designed, a control anchored to the right edge moves
// with it and one anchored to both edges grows. The band's height stays as designed. Bands stack
// in the window's vertical layout, so a new row of controls is a band of its own put between two
// others. The controls stay children of the window: their geometry is in its coordinates.

#include <QLayout>
#include <QRect>
#include <vector>

class AnchoredBand : public QLayout {
public:
    enum Anchor {
        Left,    // keeps its place
        Right,   // keeps its distance to the right edge
        Stretch, // keeps both distances: grows with the window
    };

    // A band `height` pixels high in a window designed `designWidth` pixels wide.
    AnchoredBand(int designWidth, int height);
    ~AnchoredBand() override;

    // `widget` at `designed` (x and width as designed, y from the top of the band).
    void addWidget(QWidget* widget, const QRect& designed, Anchor anchor);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect designed;
        Anchor anchor;
    };
    std::vector<Entry> entries_;
    int designWidth_;
    int height_;
};
