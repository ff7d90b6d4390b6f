// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AnchoredBand.h"

#include <QWidget>
#include <QWidgetItem>

AnchoredBand::AnchoredBand(int designWidth, int height)
    : designWidth_(designWidth), height_(height) {
    // Zero margins, because setGeometry places each control from the outer rect it is given and
    // takes no account of margins.
    setContentsMargins(0, 0, 0, 0);
}

AnchoredBand::~AnchoredBand() {
    // The band owns every item still in entries_, both those addWidget made and those given to
    // addItem; an item handed out by takeAt is no longer listed and is not deleted here.
    for (const Entry& entry : entries_)
        delete entry.item;
}

void AnchoredBand::addWidget(QWidget* widget, const QRect& designed, Anchor anchor) {
    // Makes the widget a child of the widget this layout is set on, as Qt needs before a layout
    // may place it.
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), designed, anchor});
    // Asks for a new layout pass, so setGeometry soon places the new control.
    invalidate();
}

void AnchoredBand::addItem(QLayoutItem* item) {
    // An item added without a place keeps the place it has.
    const QRect designed = item->widget() ? item->widget()->geometry() : item->geometry();
    // Anchored Left, so it is only offset by the band's origin on each setGeometry.
    entries_.push_back({item, designed, Left});
}

int AnchoredBand::count() const {
    return static_cast<int>(entries_.size());
}

QLayoutItem* AnchoredBand::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* AnchoredBand::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    // Only the entry is removed: the item stays alive and now belongs to the caller.
    entries_.erase(entries_.begin() + index);
    return item;
}

QSize AnchoredBand::sizeHint() const {
    return {designWidth_, height_};
}

QSize AnchoredBand::minimumSize() const {
    return {designWidth_, height_};
}

QSize AnchoredBand::maximumSize() const {
    // The band grows without bound in width only; its height is fixed.
    return {QLAYOUTSIZE_MAX, height_};
}

Qt::Orientations AnchoredBand::expandingDirections() const {
    return Qt::Horizontal;
}

void AnchoredBand::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Designed 600 wide in a 750-wide rect gives extra 150: a Right control at x 500 moves to 650,
    // and a Stretch control 200 wide grows to 350. A rect narrower than designed gives 0, so
    // controls keep their designed places.
    const int extra = std::max(0, rect.width() - designWidth_);
    for (const Entry& entry : entries_) {
        // Designed y counts from the band's top, so both x and y are offset by the band's place in
        // the window.
        QRect place = entry.designed.translated(rect.x(), rect.y());
        if (entry.anchor == Right)
            place.translate(extra, 0);
        else if (entry.anchor == Stretch)
            place.setWidth(place.width() + extra);
        // Set on the widget itself, hidden or not, so a control shown later is in its place.
        if (QWidget* widget = entry.item->widget())
            widget->setGeometry(place);
        else
            entry.item->setGeometry(place);
    }
}
