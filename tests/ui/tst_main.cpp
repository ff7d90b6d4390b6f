// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as it first shows itself.

#include "UiTestSupport.h"
#include "ui/Cursors.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>

// Each test gets fresh forms from init and has them destroyed by cleanup, so what one test clicks
// or changes never carries into the next.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The history is pointed at path.ini inside this object's temporary directory rather than at a
    // real history location; firstStartWithoutHistoryLeavesTheFolderBoxEmpty relies on that file
    // holding no folders.
    void init() {
        QVERIFY(dir.isValid());
        CreateFormsWithHistory(dir.filePath(QStringLiteral("path.ini")));
    }
    void cleanup() { DestroyForms(); }

    // Texts and pixel widths are compared exactly, so any change to the status bar's labels or
    // widths in the constructor fails here.
    void statusPanelsStartWithTheConstructorTexts() {
        auto* panel0 = Child<QLabel>(frmMain, "panel0");
        auto* panel1 = Child<QLabel>(frmMain, "panel1");
        auto* panel2 = Child<QLabel>(frmMain, "panel2");
        QCOMPARE(panel0->text(), QString());
        QCOMPARE(panel1->text(), QString());
        QCOMPARE(panel2->text(), QStringLiteral("查找"));
        QCOMPARE(panel0->width(), 140);
        QCOMPARE(panel1->width(), 195);
        QCOMPARE(panel2->width(), 50);
        QVERIFY(panel2->alignment() & Qt::AlignRight);
    }

    // The idle state means Find enabled, Cancel disabled, the progress bar hidden, Timer1 stopped
    // with a 100 ms interval and stopFlag cleared.
    void buttonsBarAndTimerStartIdle() {
        QVERIFY(Child<QPushButton>(frmMain, "btnFind")->isEnabled());
        QVERIFY(!Child<QPushButton>(frmMain, "btnCancel")->isEnabled());
        auto* bar = Child<QProgressBar>(frmMain, "pBar");
        QVERIFY(bar->isHidden());
        // The bar's place and size are checked while it is still hidden, so its designed geometry
        // holds before any search shows it.
        QCOMPARE(bar->pos(), QPoint(256, 256));
        QCOMPARE(bar->size(), QSize(78, 16));
        QVERIFY(!Child<QTimer>(frmMain, "Timer1")->isActive());
        QCOMPARE(Child<QTimer>(frmMain, "Timer1")->interval(), 100);
        QVERIFY(!frmMain->stopFlag);
    }

    // The box is not editable, so only these two entries can be chosen, and index 0 ("与") is the
    // starting choice.
    void relationOffersAllAndAnyWithAllSelected() {
        auto* ref = Child<QComboBox>(frmMain, "cmbRef");
        QVERIFY(!ref->isEditable());
        QCOMPARE(ref->count(), 2);
        QCOMPARE(ref->itemText(0), QStringLiteral("与"));
        QCOMPARE(ref->itemText(1), QStringLiteral("或"));
        QCOMPARE(ref->currentIndex(), 0);
    }

    // The level field is read-only and its text follows the spinner, which clamps to 0..100
    // without wrapping.
    void levelIsReadOnlyAndMovedOnlyByTheSpinner() {
        auto* level = Child<QLineEdit>(frmMain, "txtLevel");
        auto* spinner = Child<QSpinBox>(frmMain, "UpDown1");
        QVERIFY(level->isReadOnly());
        QCOMPARE(level->text(), QStringLiteral("0"));
        QCOMPARE(spinner->minimum(), 0);
        QCOMPARE(spinner->maximum(), 100);
        QVERIFY(!spinner->wrapping());
        // One step up from 0 turns the field's text into "1", which shows that the spinner writes
        // into the read-only field.
        spinner->stepBy(1);
        QCOMPARE(level->text(), QStringLiteral("1"));
        spinner->setValue(100);
        // With wrapping off, a step up from the maximum is clamped, so the text stays "100"
        // instead of turning into "0".
        spinner->stepBy(1);
        QCOMPARE(level->text(), QStringLiteral("100"));
        spinner->setValue(0);
        // The same holds at the bottom: a step down from 0 keeps "0".
        spinner->stepBy(-1);
        QCOMPARE(level->text(), QStringLiteral("0"));
    }

    // It opens at the designed size and can be made larger (the matching lines need room).
    void windowOpensAtItsDesignedSizeAndCanGrow() {
        // The designed size is exact; a maximum larger than it in both directions together with
        // the maximize hint is what lets the window grow.
        QCOMPARE(frmMain->size(), QSize(366, 272));
        QVERIFY(frmMain->maximumSize().width() > 366 && frmMain->maximumSize().height() > 272);
        QVERIFY(frmMain->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(frmMain->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(frmMain->windowTitle(), QStringLiteral("Sorvane"));
    }

    // Each row names a child widget, its expected caption and its exact geometry in its parent's
    // coordinates.
    void controlsCarryTheirCaptionsAndPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Label1") << QString("Label1") << QString("查找关键字：")
                                << QRect(7, 8, 72, 13);
        QTest::newRow("Label3") << QString("Label3") << QString("文件过滤器：")
                                << QRect(7, 33, 72, 13);
        QTest::newRow("Label2") << QString("Label2") << QString("查找路径：")
                                << QRect(21, 56, 60, 13);
        QTest::newRow("Label4") << QString("Label4") << QString("关系：") << QRect(290, 8, 36, 13);
        QTest::newRow("Label5") << QString("Label5") << QString("级次：") << QRect(290, 32, 36, 13);
        // QAbstractButton::text keeps the '&' mnemonic marker, so the expected captions include
        // it.
        QTest::newRow("btnFind") << QString("btnFind") << QString("查找(&F)")
                                 << QRect(229, 229, 65, 22);
        QTest::newRow("btnCancel")
            << QString("btnCancel") << QString("取消(&C)") << QRect(299, 229, 65, 22);
        QTest::newRow("btnHelp") << QString("btnHelp") << QString("关于(&A)")
                                 << QRect(5, 229, 65, 22);
        QTest::newRow("btnDg") << QString("btnDg") << QString("...") << QRect(344, 52, 21, 21);
    }
    void controlsCarryTheirCaptionsAndPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        // findChild searches recursively, so the widget is found even when it sits inside a layout
        // container.
        auto* widget = frmMain->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        // A caption lives on QLabel or on QAbstractButton, so the widget is cast to one or the
        // other; every row therefore has to name a label or a button.
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), caption);
        else
            QCOMPARE(qobject_cast<QAbstractButton*>(widget)->text(), caption);
    }

    // Every named child is checked both ways: a tooltip must exist on exactly the four listed
    // inputs and on no other named widget.
    void onlyTheFourInputsShowHints() {
        const QStringList hinted{"txtKey", "txtFilter", "cmbRef", "txtLevel"};
        for (QWidget* widget : frmMain->findChildren<QWidget*>()) {
            // Widgets without an object name cannot be addressed by name and are skipped.
            if (widget->objectName().isEmpty())
                continue;
            // Comparing the two booleans catches a missing hint on one of the four as well as a
            // stray hint anywhere else.
            QCOMPARE(!widget->toolTip().isEmpty(), hinted.contains(widget->objectName()));
        }
        QCOMPARE(Child<QLineEdit>(frmMain, "txtKey")->toolTip(),
                 QStringLiteral("可以多个关键字，以逗号分开"));
    }

    // The list model exposes three columns; only the first two carry header texts and widths, and
    // column 2 is kept hidden.
    void resultListHasThreeColumnsWithTheFullPathHidden() {
        auto* list = Child<QTreeView>(frmMain, "lvFile");
        QCOMPARE(list->model()->columnCount(), 3);
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
        QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
        QCOMPARE(list->columnWidth(0), 285);
        QCOMPARE(list->columnWidth(1), 50);
        QVERIFY(list->isColumnHidden(2));
        QCOMPARE(list->model()->rowCount(), 0);
    }

    // With no stored history, the editable folder box has no entries and no text, and pathList is
    // empty.
    void firstStartWithoutHistoryLeavesTheFolderBoxEmpty() {
        auto* path = Child<QComboBox>(frmMain, "cmbPath");
        QVERIFY(path->isEditable());
        QCOMPARE(path->count(), 0);
        QCOMPARE(path->currentText(), QString());
        QVERIFY(frmMain->pathList.empty());
    }

    // The help button's cursor must equal ScreenCursor(1) and must not be the plain arrow, so a
    // slot 1 that yields the arrow fails as well.
    void helpButtonShowsTheHandOfSlotOne() {
        auto* help = Child<QToolButton>(frmMain, "sbHelp");
        QVERIFY(help->autoRaise());
        QCOMPARE(help->cursor().shape(), ScreenCursor(1).shape());
        QVERIFY(help->cursor().shape() != Qt::ArrowCursor);
    }

private:
    // A single temporary directory serves every test of this object and is removed when the object
    // is destroyed.
    QTemporaryDir dir;
};

QTEST_MAIN(TestMainWindow)
#include "tst_main.moc"
