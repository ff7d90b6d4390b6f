// SPDX-License-Identifier: GPL-3.0-or-later
// Keys of the main window beyond the form's own: Enter in an input box acts as Find; in the result
// list Enter opens the row, Ctrl+C copies the rows' full paths and the menu key or Shift+F10 opens
// the context menu; Up, Down and the wheel step the depth box, whose spinner is small to hit.

#include "ui/FilterRow.h"
#include "ui/Main.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QWheelEvent>

namespace {

bool IsEnter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool IsMenuKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu ||
           (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

} // namespace

void TfrmMain::ConnectKeys() {
    const auto findOnEnter = [this] {
        if (btnFind->isEnabled())
            btnFindClick();
    };
    connect(txtKey, &QLineEdit::returnPressed, this, findOnEnter);
    connect(txtFilter, &QLineEdit::returnPressed, this, findOnEnter);
    connect(cmbPath->lineEdit(), &QLineEdit::returnPressed, this, findOnEnter);
    connect(filterRow->txtExclude, &QLineEdit::returnPressed, this, findOnEnter);
    lvFile->installEventFilter(this);
    txtLevel->installEventFilter(this);
}

void TfrmMain::PopupListMenuAtCurrentRow() {
    if (PopupMenu1->isVisible())
        return; // the menu key also arrives as a context menu event
    QModelIndex current = lvFile->currentIndex();
    const QRect row = current.isValid() ? lvFile->visualRect(current) : QRect();
    const QPoint place = row.isValid() && lvFile->viewport()->rect().intersects(row)
                             ? QPoint(row.left() + 8, row.bottom())
                             : QPoint(0, 0);
    PopupMenu1->popup(lvFile->viewport()->mapToGlobal(place));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvFile) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // These keys belong to the list while it has the focus.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy) || IsEnter(key) || IsMenuKey(key)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy)) {
                CopySelectedPaths(); // the list's own copy would take the caption
                return true;
            }
            if (IsEnter(key)) {
                lvFileDblClick();
                return true;
            }
            if (IsMenuKey(key)) {
                PopupListMenuAtCurrentRow();
                return true;
            }
            break;
        }
        case QEvent::ContextMenu:
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
                PopupListMenuAtCurrentRow();
                return true;
            }
            break;
        default:
            break;
        }
    } else if (watched == txtLevel) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                UpDown1->stepBy(key->key() == Qt::Key_Up ? 1 : -1);
                return true;
            }
        } else if (event->type() == QEvent::Wheel) {
            // A notch is 120; finer wheels add up to a step.
            wheelRest += static_cast<QWheelEvent*>(event)->angleDelta().y();
            const int steps = wheelRest / 120;
            wheelRest -= steps * 120;
            if (steps != 0)
                UpDown1->stepBy(steps);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
