#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// lvMatch: the pane of matching lines under the result list. Each keyword occurrence is drawn on
// the background colour the viewer gives that keyword; texts are drawn as plain text. Enter and a
// double click on a line ask for it to be opened; a one-line message can stand in the empty pane.

#include <QColor>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <vector>

class QLabel;

// Draws the text column with its occurrences (MatchLineModel::RunsRole) on their colours.
class MatchLineDelegate : public QStyledItemDelegate {
public:
    explicit MatchLineDelegate(QObject* parent = nullptr);

    // The background of keyword `keyword`'s occurrences.
    std::function<QColor(int keyword)> colorOf;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Where each occurrence of `index` is drawn (in the order of its runs), in the coordinates of
    // option.rect.
    std::vector<QRect> RunRects(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

class MatchLineView : public QTreeView {
    Q_OBJECT

public:
    explicit MatchLineView(QWidget* parent = nullptr);

    MatchLineDelegate* delegate() const { return delegate_; }
    // A one-line message over the empty pane; an empty text hides it.
    void setMessage(const QString& text);
    QString message() const;
    // Where each occurrence of row `row` is drawn, in the viewport's coordinates.
    std::vector<QRect> runRects(int row) const;
    // As low as the user likes, down to nothing: a tree view would ask for several rows.
    QSize minimumSizeHint() const override;

signals:
    // Enter or a double click on a line.
    void lineActivated(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MatchLineDelegate* delegate_;
    QLabel* message_;
};
