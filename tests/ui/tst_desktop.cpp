// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a desktop user meets it: texts that fit on this platform's fonts, the keys,
// the clipboard, the folder box's suggestions, the window's place and the folder command.

#include "SearchWindowFixture.h"
#include "ui/FolderOpener.h"
#include "ui/ScreenPlacement.h"
#include "ui/viewer/TextInfo.h"

#include <QAction>
#include <QClipboard>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTreeView>

namespace {

// The width a label's text takes where the label draws it: the text, the frame on both sides
// and, on a framed label, the indent of half an "x" on its aligned side.
int LabelTextWidth(const QLabel* label, const QString& text) {
    // The label's own font is used because it is the font the label draws its text in.
    const QFontMetrics metrics(label->font());
    // For example, if "x" advances 7 px, a framed label adds 3 px (integer halving) and an
    // unframed label adds nothing.
    const int indent = label->frameWidth() > 0 ? metrics.horizontalAdvance(u'x') / 2 : 0;
    // Example: 100 px of text, a frame of 1 and an indent of 3 give 100 + 2 + 3 = 105 px.
    return metrics.horizontalAdvance(text) + 2 * label->frameWidth() + indent;
}

// The part of a panel that is seen: inside the bar, and not under a panel made after it.
int VisibleWidth(const QLabel* panel, const QList<QLabel*>& panels, const QWidget* bar) {
    // right() of a QRect is inclusive, so +1 gives the first pixel past the panel; clamping to the
    // bar's width counts only the part still inside the bar.
    int right = std::min(panel->geometry().right() + 1, bar->width());
    // Only panels after this one in the list are checked, since a later panel is laid over an
    // earlier one.
    for (qsizetype i = panels.indexOf(panel) + 1; i < panels.size(); ++i) {
        const QRect later = panels[i]->geometry();
        // A later panel cuts the seen part only when its left edge falls strictly inside what is
        // still seen. Example: a panel at x 0 with right 190 and a later panel starting at 150
        // leaves 150 px seen.
        if (later.left() > panel->x() && later.left() < right)
            right = later.left();
    }
    return right - panel->x();
}

} // namespace

// Each test gets a fresh window from the fixture in init and closes it in cleanup; frmMain, model,
// tree, find, cancel, panel0 to panel2, frmText and listedPaths come from SearchWindowFixture.
class TestDesktop : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void init() {
        openWindow();
        // Looked up again for each test because init opens a new window every time.
        list = Child<QTreeView>(frmMain, "lvFile");
    }
    void cleanup() {
        closeWindow();
        // panelOpensFolder-style tests replace the global opener with a lambda that captures a
        // local vector; putting back the one saved at construction keeps later code from calling
        // that lambda after the vector is gone.
        CurrentFolderOpener() = savedOpener;
    }

    // The texts of each step of a search, at the widths the steps give the panels, with counts of
    // 9 digits: every panel shows its whole text at once.
    void panelTextsFitTheirPanels_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("empty folder")
            << QList<int>{190, 145, 50} << QStringList{"==路径不能为空!", "", "查找"};
        QTest::newRow("no such folder")
            << QList<int>{190, 145, 50} << QStringList{"==非法路径!", "", "查找"};
        QTest::newRow("no keywords")
            << QList<int>{190, 145, 50} << QStringList{"==关键字为空时，查找所有文件!", "", "查找"};
        QTest::newRow("collecting") << QList<int>{190, 145, 50}
                                    << QStringList{"请稍等,正在检索目录...[123456789]", "", "查找"};
        QTest::newRow("nothing collected")
            << QList<int>{140, 195, 50} << QStringList{"没有找到匹配的文件", "", "完成"};
        QTest::newRow("counts") << QList<int>{100, 235, 50}
                                << QStringList{"共有 123456789 个文件",
                                               "其中 123456789 个文件批配关键字", "完成"};
        QTest::newRow("none passing")
            << QList<int>{100, 235, 50}
            << QStringList{"共有 123456789 个文件", "没有找到批配关键字的文件", "取消"};
    }
    void panelTextsFitTheirPanels() {
        QFETCH(QList<int>, widths);
        QFETCH(QStringList, texts);
        // Panels have real geometry only once the window is shown and laid out, so nothing is
        // measured before it is exposed.
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain));
        const QList<QLabel*> panels{panel0, panel1, panel2};
        auto* bar = Child<QStatusBar>(frmMain, "StatusBar1");
        for (int i = 0; i < 3; ++i) {
            // The form width is set before the text, so the fitting at the layout pass compares
            // each text with its new width.
            qobject_cast<StatusPanel*>(panels[i])->setFormWidth(widths[i]);
            panels[i]->setText(texts[i]); // as QLabel: fitted at the bar's next layout pass
        }
        for (int i = 0; i < 3; ++i) {
            const int needed = LabelTextWidth(panels[i], texts[i]);
            // QTRY_ retries until the layout pass has run; the message gives the panel's name, the
            // pixels seen and the pixels needed.
            QTRY_VERIFY2(VisibleWidth(panels[i], panels, bar) >= needed,
                         qPrintable(QStringLiteral("%1: %2 px seen of %3 needed for \"%4\"")
                                        .arg(panels[i]->objectName())
                                        .arg(VisibleWidth(panels[i], panels, bar))
                                        .arg(needed)
                                        .arg(texts[i])));
            // A panel is only as wide as the form says unless its text needs more.
            if (needed <= widths[i] && i < 2)
                QCOMPARE(panels[i]->width(), widths[i]);
        }
    }

    void captionsFitTheirControls() {
        // Status panels are checked by the test above, and empty labels have nothing to fit.
        for (auto* label : frmMain->findChildren<QLabel*>()) {
            if (label->objectName().startsWith(u"panel") || label->text().isEmpty())
                continue;
            QVERIFY2(LabelTextWidth(label, label->text()) <= label->width(),
                     qPrintable(label->objectName()));
        }
        for (auto* button : frmMain->findChildren<QPushButton*>()) {
            QString text = button->text();
            // "&" only marks the mnemonic key and is not drawn, so it is left out of the measured
            // text.
            text.remove(u'&');
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // SE_PushButtonContents is the room the style leaves for the label inside the button's
            // bevel and margins.
            const QRect room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(text) <= room.width(),
                     qPrintable(button->objectName()));
        }
        // The margin an item view keeps on each side of a cell's text: the focus frame's
        // horizontal margin plus one pixel.
        const int textMargin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        // Only the captions of the first two columns are checked.
        for (int column : {0, 1}) {
            const QString caption =
                model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            QVERIFY(list->header()->fontMetrics().horizontalAdvance(caption) + 2 * textMargin <=
                    list->columnWidth(column));
        }
    }

    void sizeColumnGrowsForNineDigitsOfKilobytes() {
        // A sparse file whose size reads as the widest size text of 9 digits.
        const QString huge = tree->filePath("huge.img");
        // Created empty, then QFile::resize extends it without writing the bytes. A length of
        // exactly 999999998 × 1024 bytes is expected to read "999999999 KB".
        WriteFileBytes(huge, "");
        QVERIFY(QFile::resize(huge, 999999998LL * 1024));
        // A deeply nested name gives the caption column a long text that competes with the size
        // column for width.
        WriteFileBytes(tree->filePath("deep/folder/names/that/go/on/and/on/the_name_to_see.txt"),
                       "x");
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain));
        search(tree->path());
        // The test expects huge.img in the first row once the search is done.
        QTRY_COMPARE(model->index(0, ResultModel::SizeColumn).data().toString(),
                     QStringLiteral("999999999 KB"));
        const int textMargin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        // The widest 9-digit size text plus the cell margin on both sides.
        const int needed =
            list->fontMetrics().horizontalAdvance(QStringLiteral("999999999 KB")) + 2 * textMargin;
        // Retried because the column is resized only after the results have arrived.
        QTRY_VERIFY(list->columnWidth(ResultModel::SizeColumn) >= needed);
        // The caption column gave the width: the list does not scroll sideways.
        QVERIFY(list->columnWidth(ResultModel::CaptionColumn) +
                    list->columnWidth(ResultModel::SizeColumn) <=
                list->viewport()->width());
        // Long paths lose their middle, not the file name at their end.
        QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
    }

    void enterInEachInputBoxStartsASearch_data() {
        // Each row names one input box by its object name.
        QTest::addColumn<QString>("box");
        QTest::newRow("keywords") << QString("txtKey");
        QTest::newRow("patterns") << QString("txtFilter");
        QTest::newRow("folder") << QString("cmbPath");
    }
    void enterInEachInputBoxStartsASearch() {
        QFETCH(QString, box);
        WriteFileBytes(tree->filePath("a.txt"), "x");
        setFolder(tree->path());
        QWidget* target = frmMain->findChild<QWidget*>(box);
        // cmbPath is an editable combo box, so the key goes to its line edit, where typing
        // happens.
        if (auto* combo = qobject_cast<QComboBox*>(target))
            target = combo->lineEdit();
        QTest::keyClick(target, Qt::Key_Return);
        // Waiting first for Find to be disabled and then for it to be enabled again keeps the
        // second wait from passing on the state before the search began.
        QTRY_VERIFY(!find->isEnabled()); // once the folder's check has answered
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        // "完成" on the third panel marks a search that ran to its end.
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QCOMPARE(listedPaths(), QStringList{tree->filePath("a.txt")});
        // While a search is armed Find is disabled, and so is Enter.
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(!find->isEnabled());
        // The armed search is cancelled so the window is not left searching when cleanup closes
        // it.
        cancel->click();
    }

    void enterOnARowOpensItAsADoubleClickDoes() {
        WriteFileBytes(tree->filePath("a.txt"), "x");
        WriteFileBytes(tree->filePath("b.txt"), "y");
        search(tree->path());
        // Row 1 rather than row 0, so opening the first row by mistake would fail the check.
        list->setCurrentIndex(model->index(1, 0));
        std::string opened;
        // The single shot runs once an event loop turns, which happens while the viewer is open.
        // It notes the file shown and rejects the viewer so the key click can return.
        QTimer::singleShot(0, frmText, [&] {
            opened = frmText->fileName;
            frmText->reject();
        });
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(QString::fromStdString(opened), QString::fromStdString(model->fullPath(1)));
    }

    void ctrlCCopiesTheFullPathsOfTheRowsAsPlainText() {
        WriteFileBytes(tree->filePath("a.txt"), "x");
        WriteFileBytes(tree->filePath("sub/b.txt"), "y");
        WriteFileBytes(tree->filePath("c.txt"), "z");
        search(tree->path());
        list->setCurrentIndex(model->index(1, 0));
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        // Only plain text is offered, with no other format beside it.
        QCOMPARE(copied->formats(), QStringList{"text/plain"});
        QCOMPARE(copied->text(), QString::fromStdString(model->fullPath(1)));

        // Rows, one full path a line, in list order.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->selectionModel()->select(model->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Rows are selected in the order 2 then 0, yet the expected text runs 0, 1, 2, joined by
        // "\n" with no newline at the end.
        list->selectionModel()->select(model->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::fromStdString(model->fullPath(0) + "\n" + model->fullPath(1) + "\n" +
                                        model->fullPath(2)));
    }

    void copyPathPutsOnlyThePlainPathOnTheClipboard() {
        // A name with a space: the clipboard must hold the path as it is, neither quoted nor
        // escaped.
        WriteFileBytes(tree->filePath("sub/a b.txt"), "x");
        search(tree->path());
        list->setCurrentIndex(model->index(0, 0));
        Child<QAction>(frmMain, "copyPath")->trigger();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->formats(), QStringList{"text/plain"});
        QCOMPARE(copied->text(), tree->filePath("sub/a b.txt"));
    }

    void menuKeyAndShiftF10OpenTheContextMenu_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeyAndShiftF10OpenTheContextMenu() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto* menu = Child<QMenu>(frmMain, "PopupMenu1");
        QStringList captions;
        // Each action is listed as objectName=text; "&" in a text marks its mnemonic key.
        for (QAction* action : menu->actions())
            captions << action->objectName() + "=" + action->text();
        QCOMPARE(captions, QStringList({"openFile=打开文件(&O)", "copyPath=拷贝路径(&C)",
                                        "openFolder=打开所在文件夹"}));
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain));
        QVERIFY(!menu->isVisible());
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(menu->isVisible());
        // Hidden so that cleanup closes a window without an open menu.
        menu->hide();
    }

    void openFolderShowsTheSelectedFileInItsFolder() {
        WriteFileBytes(tree->filePath("a.txt"), "x");
        WriteFileBytes(tree->filePath("sub/b.txt"), "y");
        search(tree->path());
        std::vector<std::string> shown;
        // Records paths instead of opening a file manager; cleanup restores the saved opener.
        CurrentFolderOpener() = [&](const std::string& path) { shown.push_back(path); };
        auto* openFolder = Child<QAction>(frmMain, "openFolder");
        openFolder->trigger(); // no row selected: nothing to show
        QVERIFY(shown.empty());
        list->setCurrentIndex(model->index(1, 0));
        openFolder->trigger();
        // The opener receives the file's full path, not the path of its folder.
        QCOMPARE(shown, std::vector<std::string>{model->fullPath(1)});
    }

    void upDownAndTheWheelStepTheDepth() {
        auto* level = Child<QLineEdit>(frmMain, "txtLevel");
        // The depth starts at 0, so two Up keys give "2".
        QTest::keyClick(level, Qt::Key_Up);
        QTest::keyClick(level, Qt::Key_Up);
        QCOMPARE(level->text(), QStringLiteral("2"));
        QTest::keyClick(level, Qt::Key_Down);
        QCOMPARE(level->text(), QStringLiteral("1"));
        const auto turn = [&](int delta) {
            // The y angle delta is in eighths of a degree, so 120 is one notch of a standard
            // wheel.
            QWheelEvent wheel(QPointF(5, 5), level->mapToGlobal(QPointF(5, 5)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(level, &wheel);
        };
        turn(120);
        QCOMPARE(level->text(), QStringLiteral("2"));
        turn(60); // half a notch of a fine wheel: not yet a step
        QCOMPARE(level->text(), QStringLiteral("2"));
        // The two halves add up to 120, one notch, and the depth steps from 2 to 3.
        turn(60);
        QCOMPARE(level->text(), QStringLiteral("3"));
        // Five notches down from 3 would be -2, but the depth stops at 0, and the spin box UpDown1
        // agrees.
        turn(-120 * 5);
        QCOMPARE(level->text(), QStringLiteral("0"));
        QCOMPARE(Child<QSpinBox>(frmMain, "UpDown1")->value(), 0);
    }

    // The folder box completed the typed text from the history, inline: typing a folder and
    // pressing Find searched a longer folder from the history.
    void typedPrefixOfAHistoryEntryIsTheFolderSearched_data() {
        QTest::addColumn<bool>("byEnter");
        // Rows choose between clicking Find and pressing Return in the completer's popup.
        QTest::newRow("Find") << false;
        QTest::newRow("Enter") << true;
    }
    void typedPrefixOfAHistoryEntryIsTheFolderSearched() {
        QFETCH(bool, byEnter);
        WriteFileBytes(tree->filePath("sub/a.txt"), "x");
        WriteFileBytes(tree->filePath("sub/deeper/b.txt"), "y");
        const QString deeper = tree->filePath("sub/deeper");
        const QString typed = tree->filePath("sub");
        const QString history = historyDir.filePath(QStringLiteral("path.ini"));
        // One history line, the deeper folder encoded as a file name and ended by CRLF;
        // reopenWindow reads it, so the box starts with that folder.
        WriteFileBytes(history, QFile::encodeName(deeper) + "\r\n");
        reopenWindow();
        frmMain->show();
        // Waits for an active window, not only an exposed one, since typing and the completer's
        // popup need keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(frmMain));
        auto* box = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(box->currentText(), deeper);

        box->lineEdit()->clear();
        box->lineEdit()->setFocus();
        QTest::keyClicks(box->lineEdit(), typed);
        // The typed text stays as typed, with no completed tail selected after it.
        QCOMPARE(box->lineEdit()->text(), typed);
        QVERIFY(!box->lineEdit()->hasSelectedText());
        // The history is offered in a list instead.
        QTRY_VERIFY(box->completer()->popup()->isVisible());
        // The popup's current entry is the longer history folder, yet it must not become the
        // folder searched.
        QCOMPARE(box->completer()->currentCompletion(), deeper);

        if (byEnter)
            QTest::keyClick(box->completer()->popup(), Qt::Key_Return);
        else
            find->click();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        // The last entry of pathList is the folder searched: the typed one.
        QCOMPARE(QString::fromStdString(frmMain->pathList.back()), typed);
        QStringList paths = listedPaths();
        // Sorted because the listing order is not what is tested; both files are found under the
        // typed folder.
        paths.sort();
        QCOMPARE(paths, QStringList({tree->filePath("sub/a.txt"), deeper + "/b.txt"}));
        std::remove(QFile::encodeName(history).constData());
    }

    void windowPlacedOffTheScreenMovesInside_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QPoint>("placed");
        // The form's screen at a scale factor of 2: 1280 x 800 pixels are 640 x 400.
        const QRect halved(0, 0, 640, 400);
        QTest::newRow("fits") << halved << QRect(200, 102, 366, 272) << QPoint(200, 102);
        QTest::newRow("fits exactly") << halved << QRect(274, 128, 366, 272) << QPoint(274, 128);
        // 585 + 366 = 951 is past 640, so x becomes 640 − 366 = 274; y fits (102 + 272 = 374 ≤
        // 400) and stays.
        QTest::newRow("off the right") << halved << QRect(585, 102, 366, 272) << QPoint(274, 102);
        // 300 + 272 = 572 is past 400, so y becomes 400 − 272 = 128.
        QTest::newRow("off the bottom") << halved << QRect(10, 300, 366, 272) << QPoint(10, 128);
        // Negative coordinates are pulled to the screen's top-left corner.
        QTest::newRow("off the top left") << halved << QRect(-50, -20, 366, 272) << QPoint(0, 0);
        // An 800 x 500 window cannot fit in 640 x 400, so it goes to the top-left corner.
        QTest::newRow("larger than the screen")
            << halved << QRect(585, 102, 800, 500) << QPoint(0, 0);
        // The area starts at (1920, 30): x 585 lies left of it and becomes 1920, and y 102 is kept
        // because 102 + 272 = 374 fits below 30 + 770.
        QTest::newRow("second screen with a panel on top")
            << QRect(1920, 30, 1280, 770) << QRect(585, 102, 366, 272) << QPoint(1920, 102);
    }
    void windowPlacedOffTheScreenMovesInside() {
        QFETCH(QRect, available);
        QFETCH(QRect, wanted);
        QFETCH(QPoint, placed);
        QCOMPARE(PlaceInside(wanted, available), placed);
    }

    void mainWindowLiesInsideTheScreen() {
        // The window opened by init must lie within the primary screen's available area.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.contains(frmMain->geometry()));
        // Where the form's place fits, it is kept.
        if (available.contains(QRect(585, 102, 366, 272)))
            QCOMPARE(frmMain->pos(), QPoint(585, 102));
        else
            QCOMPARE(frmMain->pos(), PlaceInside(QRect(585, 102, 366, 272), available));
    }

private:
    void setFolder(const QString& folder) {
        // setEditText only changes the box's text; it does not pick a history entry.
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(folder);
    }
    void search(const QString& folder) {
        setFolder(folder);
        find->click();
        // Returns only after the search has ended and Find is enabled again.
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
    }

    QTreeView* list = nullptr;
    // Taken at construction, before any test replaces the opener, so that cleanup can put it back.
    FolderOpener savedOpener = CurrentFolderOpener();
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
