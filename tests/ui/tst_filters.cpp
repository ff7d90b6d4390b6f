// SPDX-License-Identifier: GPL-3.0-or-later
// The filter row of the main window: btnMore shows and hides it, each control narrows the
// search, its state is remembered across starts, and with no filter the results are as before.

#include "SearchWindowFixture.h"
#include "ui/FilterRow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <fcntl.h>
#include <sys/stat.h>

// Each test gets a window of its own: init opens one and cleanup closes it, so the control
// pointers below are looked up again for every test and must not be kept between tests.
class TestFilterRow : public QObject, private SearchWindowFixture {
    Q_OBJECT

    // Where `widget` lies in the window (the list sits inside the splitter of the lines' pane).
    QRect InWindow(const QWidget* widget) const {
        // mapTo adds up the offsets of every parent up to frmMain, so a widget nested in panes and
        // a splitter is compared by its place in the window; geometry() would give its place in
        // its direct parent only.
        return QRect(widget->mapTo(frmMain, QPoint(0, 0)), widget->size());
    }

private slots:
    void init() {
        // findControls must come after openWindow, since the pointers it stores belong to the
        // window just opened.
        openWindow();
        findControls();
    }
    // Closing after every test means no state of one window leaks into the next; remembered
    // settings are what reopenWindow is for.
    void cleanup() { closeWindow(); }

    // The state of the window at its first start: with the row hidden, the size and layout are the
    // form's own.
    void hiddenAtFirstStartSoTheWindowIsTheForm() {
        QVERIFY(more);
        QCOMPARE(more->text(), QStringLiteral("更多条件"));
        QVERIFY(more->isCheckable());
        QVERIFY(!more->isChecked());
        QVERIFY(row->isHidden());
        // 366 x 272 is the size with the row hidden; the later tests compare against it after
        // hiding the row, and add the row's height while it is shown.
        QCOMPARE(frmMain->size(), QSize(366, 272));
        // The list where the form puts it, under chkDocuments.
        QCOMPARE(InWindow(Child<QTreeView>(frmMain, "lvFile")), QRect(5, 96, 361, 130));
        QCOMPARE(exclude->placeholderText(), QStringLiteral("排除的文件夹，如 .git,node_modules"));
        // The index of each choice is used by the tests below: 1 to 3 in the size box and 1 to 4
        // in the time box are presets, and the last item (4 and 5) is the custom choice.
        QCOMPARE(Items(size), QStringList({"任意大小", "小于 100 KB", "100 KB 至 10 MB",
                                           "大于 10 MB", "自定义…"}));
        QCOMPARE(Items(changed), QStringList({"任何时间", "今天", "最近 7 天", "最近 30 天",
                                              "最近一年", "自定义…"}));
    }

    void moreShowsTheRowUnderTheInputsAndTheRestMovesDown() {
        auto* list = Child<QTreeView>(frmMain, "lvFile");
        auto* bar = Child<QWidget>(frmMain, "StatusBar1");
        const QRect listBefore = InWindow(list);
        const QRect barBefore = bar->geometry();
        const QRect findBefore = find->geometry();
        more->click();
        QVERIFY(!row->isHidden());
        // The row's own height is the amount by which the window, the list, the status bar and the
        // Find button are all expected to move.
        const int grown = row->height();
        QVERIFY(grown > 0);
        // The row takes the place where the list began, so it sits between the inputs and the
        // list.
        QCOMPARE(row->y(), listBefore.y());
        QCOMPARE(frmMain->size(), QSize(366, 272 + grown));
        QCOMPARE(InWindow(list), listBefore.translated(0, grown));
        QCOMPARE(bar->geometry(), barBefore.translated(0, grown));
        QCOMPARE(find->geometry(), findBefore.translated(0, grown));
        // The More button keeps its bottom in line with Find's after the move.
        QCOMPARE(more->geometry().bottom(), find->geometry().bottom());
        // A second click hides the row and every geometry goes back to its first value.
        more->click();
        QVERIFY(row->isHidden());
        QCOMPARE(frmMain->size(), QSize(366, 272));
        QCOMPARE(InWindow(list), listBefore);
        QCOMPARE(bar->geometry(), barBefore);
    }

    void customBoxesShowOnlyWithTheCustomChoice() {
        more->click();
        QVERIFY(row->findChild<QSpinBox*>("spnSizeMin")->isHidden());
        QVERIFY(row->findChild<QDateEdit*>("dtpChangedFrom")->isHidden());
        // Index 4 and index 5 are the custom entries of the two boxes; choosing them shows both
        // bounds of each range.
        size->setCurrentIndex(4);
        changed->setCurrentIndex(5);
        QVERIFY(!row->findChild<QSpinBox*>("spnSizeMin")->isHidden());
        QVERIFY(!row->findChild<QSpinBox*>("spnSizeMax")->isHidden());
        QVERIFY(!row->findChild<QDateEdit*>("dtpChangedFrom")->isHidden());
        QVERIFY(!row->findChild<QDateEdit*>("dtpChangedTo")->isHidden());
        // Going back to a preset hides the custom boxes again.
        size->setCurrentIndex(1);
        QVERIFY(row->findChild<QSpinBox*>("spnSizeMax")->isHidden());
    }

    void excludeLeavesOutFoldersAndSaysSo() {
        file("a.txt", "x");
        file(".git/config", "x");
        file("node_modules/pkg/m.js", "x");
        file("src/b.txt", "x");
        more->click();
        // Spaces around the names and a full-width comma between them; leaving out both folders
        // shows that the names are trimmed and that this comma also separates them.
        exclude->setText(QStringLiteral(" .git ，node_modules"));
        search();
        // listedNames gives file names only, sorted: b.txt from src stays, while config and m.js,
        // under the excluded folders, are gone.
        QCOMPARE(listedNames(), QStringList({"a.txt", "b.txt"}));
        // The count is of the files listed after filtering.
        QCOMPARE(panel0->text(), QStringLiteral("共有 2 个文件"));
        QCOMPARE(panel2->text(), QStringLiteral("完成（已筛选）"));
        // The status panel is at least as wide as its text, so the longer filtered status is not
        // cut off.
        QVERIFY(panel2->width() >= static_cast<StatusPanel*>(panel2)->textWidth());
    }

    // The sizes sit at and one byte beside each boundary: "under 100 KB" leaves out 100 * 1024
    // bytes, the middle range keeps both 100 * 1024 and 10 * 1024 * 1024, and "over 10 MB" keeps
    // only the byte above. low and high are in KB, and -1 stands for no bound on that side.
    void sizePresetsAndCustomRange_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<QStringList>("expected");
        // Written in sorted order, since listedNames sorts.
        const QStringList all = {"empty", "k100", "k100less1", "m10", "m10more1"};
        QTest::newRow("any") << 0 << -1 << -1 << all;
        QTest::newRow("under 100 KB") << 1 << -1 << -1 << QStringList{"empty", "k100less1"};
        QTest::newRow("100 KB to 10 MB") << 2 << -1 << -1 << QStringList{"k100", "m10"};
        QTest::newRow("over 10 MB") << 3 << -1 << -1 << QStringList{"m10more1"};
        // At most 0 KB keeps only the empty file: one byte is already more than the bound.
        QTest::newRow("custom at most 0 KB") << 4 << -1 << 0 << QStringList{"empty"};
        // 100 KB to 10240 KB is 102400 to 10485760 bytes, the same range as the preset, so the
        // result is the same two files with both ends kept.
        QTest::newRow("custom 100 KB to 10240 KB")
            << 4 << 100 << 10240 << QStringList{"k100", "m10"};
        QTest::newRow("custom without bounds") << 4 << -1 << -1 << all;
    }
    void sizePresetsAndCustomRange() {
        QFETCH(int, choice);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(QStringList, expected);
        // 100 * 1024 - 1 = 102399 bytes and 10 * 1024 * 1024 + 1 = 10485761 bytes lie just on
        // either side of the two boundaries.
        sized("empty", 0);
        sized("k100less1", 100 * 1024 - 1);
        sized("k100", 100 * 1024);
        sized("m10", 10 * 1024 * 1024);
        sized("m10more1", 10 * 1024 * 1024 + 1);
        more->click();
        size->setCurrentIndex(choice);
        row->findChild<QSpinBox*>("spnSizeMin")->setValue(low);
        row->findChild<QSpinBox*>("spnSizeMax")->setValue(high);
        search();
        QCOMPARE(listedNames(), expected);
        // The filtered status shows only when some file was left out: the custom choice without
        // bounds lists every file and so gives the plain status.
        QCOMPARE(panel2->text(),
                 expected == QStringList({"empty", "k100", "k100less1", "m10", "m10more1"})
                     ? QStringLiteral("完成")
                     : QStringLiteral("完成（已筛选）"));
    }

    void timePresetsAndCustomDays_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("expected");
        // One second before today's midnight (lastNight) is within 7 and 30 days; no file lies
        // between 7 and 30 days, so both rows give this list.
        const QStringList week = {"hours1", "lastNight", "midnight", "now"};
        QTest::newRow("any time") << 0 << QStringList{"days40",   "hours1",   "lastNight",
                                                      "midnight", "months13", "now"};
        // Today starts at midnight itself: the file changed at midnight is kept, the one a second
        // before is not.
        QTest::newRow("today") << 1 << QStringList{"hours1", "midnight", "now"};
        QTest::newRow("7 days") << 2 << week;
        QTest::newRow("30 days") << 3 << week;
        // A year keeps the file from 40 days ago but not the one from 13 months ago.
        QTest::newRow("a year") << 4
                                << QStringList{"days40", "hours1", "lastNight", "midnight", "now"};
        // From and To are both that one day, and the file changed on it is kept, so the To day
        // counts in whole.
        QTest::newRow("custom: the day 40 days ago") << 5 << QStringList{"days40"};
    }
    void timePresetsAndCustomDays() {
        QFETCH(int, choice);
        QFETCH(QStringList, expected);
        const QDateTime now = QDateTime::currentDateTime();
        // Just after midnight an hour ago is yesterday; a day that the clock moves through
        // during the test would also move "today".
        if (now.time() < QTime(1, 0, 5) || now.time() > QTime(23, 59, 0))
            QSKIP("too near midnight");
        // startOfDay is the local midnight that opens today; "midnight" is its first moment and
        // "lastNight" the last second of yesterday.
        const QDateTime midnight = now.date().startOfDay();
        changedAt("now", now);
        changedAt("hours1", now.addSecs(-3600));
        changedAt("midnight", midnight);
        changedAt("lastNight", midnight.addSecs(-1));
        changedAt("days40", now.addDays(-40));
        changedAt("months13", now.addMonths(-13));
        more->click();
        changed->setCurrentIndex(choice);
        // The custom dates are set on every row, also for the presets; "any time" still listing
        // all six files shows that they count only with the custom choice.
        const QDate day = now.addDays(-40).date();
        row->findChild<QDateEdit*>("dtpChangedFrom")->setDate(day);
        row->findChild<QDateEdit*>("dtpChangedTo")->setDate(day);
        search();
        QCOMPARE(listedNames(), expected);
    }

    void filtersApplyOnlyWhileTheRowIsShown() {
        file("a.txt", "x");
        file(".git/config", "x");
        more->click();
        exclude->setText(QStringLiteral(".git"));
        // Index 3 (over 10 MB) would leave out both small files if it applied.
        size->setCurrentIndex(3);
        more->click(); // hidden again: the search is the form's
        search();
        // Both files are listed, so neither the excluded folder nor the size choice applied while
        // the row was hidden.
        QCOMPARE(listedNames(), QStringList({"a.txt", "config"}));
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
    }

    void withNoFilterTheResultsAreTheFormsOwn() {
        file("a.txt", "needle");
        file("b.txt", "hay");
        file("sub/c.txt", "needle");
        file(".git/d.txt", "needle");
        QStringList before;
        // The same search runs twice, first with the row hidden and then with it shown at its
        // defaults; both runs must give the same paths in the same order.
        for (bool shown : {false, true}) {
            if (shown)
                more->click(); // shown with every control at its first choice
            search(QStringLiteral("needle"));
            QCOMPARE(panel2->text(), QStringLiteral("完成"));
            if (!shown)
                before = listedPaths();
            else
                QCOMPARE(listedPaths(), before); // the same rows in the same order
        }
        // a.txt, sub/c.txt and .git/d.txt hold "needle"; .git is searched because the exclude box
        // is empty at the first start, and only its placeholder names folders.
        QCOMPARE(before.size(), 3);
    }

    void rowAndFiltersAreRememberedAcrossStarts() {
        more->click();
        exclude->setText(QStringLiteral("build,.cache"));
        size->setCurrentIndex(4);
        row->findChild<QSpinBox*>("spnSizeMin")->setValue(5);
        row->findChild<QSpinBox*>("spnSizeMax")->setValue(700);
        changed->setCurrentIndex(5);
        row->findChild<QDateEdit*>("dtpChangedFrom")->setDate(QDate(2026, 3, 4));
        row->findChild<QDateEdit*>("dtpChangedTo")->setDate(QDate(2026, 5, 6));
        // Closing stores the state; reopenWindow builds a new window from it, so findControls runs
        // again to drop the pointers into the closed one.
        frmMain->close();
        reopenWindow();
        findControls();
        QVERIFY(more->isChecked());
        QVERIFY(!row->isHidden());
        // Shown at start, the row adds its height to the form's 272, as it does when shown by a
        // click.
        QCOMPARE(frmMain->height(), 272 + row->height());
        QCOMPARE(exclude->text(), QStringLiteral("build,.cache"));
        QCOMPARE(size->currentIndex(), 4);
        QCOMPARE(row->findChild<QSpinBox*>("spnSizeMin")->value(), 5);
        QCOMPARE(row->findChild<QSpinBox*>("spnSizeMax")->value(), 700);
        QCOMPARE(changed->currentIndex(), 5);
        QCOMPARE(row->findChild<QDateEdit*>("dtpChangedFrom")->date(), QDate(2026, 3, 4));
        QCOMPARE(row->findChild<QDateEdit*>("dtpChangedTo")->date(), QDate(2026, 5, 6));
        // Beside the history, never inside it.
        const QString settingsFile = historyDir.filePath(QStringLiteral("settings.ini"));
        QVERIFY(QFileInfo(settingsFile).isFile());
        // If path.ini exists, it must not hold the exclude text; if it cannot be opened, there is
        // nothing to check.
        QFile history(historyDir.filePath(QStringLiteral("path.ini")));
        if (history.open(QIODevice::ReadOnly))
            QVERIFY(!history.readAll().contains("build,.cache"));

        // Hiding the row and reopening: the hidden state comes back, and the exclude text, kept
        // while hidden, is there for the next time it is shown.
        more->click();
        frmMain->close();
        reopenWindow();
        findControls();
        QVERIFY(!more->isChecked());
        QVERIFY(row->isHidden());
        QCOMPARE(frmMain->size(), QSize(366, 272));
        QCOMPARE(exclude->text(), QStringLiteral("build,.cache")); // kept while hidden
    }

private:
    // Looks the controls up by object name in the current frmMain; it is needed after every open
    // or reopen of the window.
    void findControls() {
        more = Child<QPushButton>(frmMain, "btnMore");
        row = Child<FilterRow>(frmMain, "filterRow");
        exclude = Child<QLineEdit>(frmMain, "txtExclude");
        size = Child<QComboBox>(frmMain, "cmbSize");
        changed = Child<QComboBox>(frmMain, "cmbChanged");
    }
    static QStringList Items(const QComboBox* box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    // relative is taken inside the fixture's tree folder, where search() looks.
    void file(const QString& relative, const QByteArray& content) {
        WriteFileBytes(tree->filePath(relative), content);
    }
    void sized(const QString& name, qint64 bytes) {
        // The file is made empty first, then resized to the exact byte count; a failed resize
        // fails the test.
        file(name, QByteArray());
        QVERIFY(QFile::resize(tree->filePath(name), bytes));
    }
    // times[0] is the access time and times[1] the modification time, both set to `when`; flag 0
    // follows a link. The split keeps millisecond precision: 1500 ms gives 1 s and 500000000 ns.
    void changedAt(const QString& name, const QDateTime& when) {
        file(name, "x");
        const qint64 ms = when.toMSecsSinceEpoch();
        timespec times[2];
        times[0].tv_sec = ms / 1000;
        times[0].tv_nsec = (ms % 1000) * 1000000;
        times[1] = times[0];
        // A failure here ends only this helper; the test goes on with the time left unchanged and
        // fails at its comparison.
        QCOMPARE(::utimensat(AT_FDCWD, tree->filePath(name).toLocal8Bit().constData(), times, 0),
                 0);
    }
    // Searches the tree folder for `keys`, with the file name box cleared so that only the filter
    // row narrows the results; it clicks Find and waits up to 30 s for Find to be enabled again
    // with no search running.
    void search(const QString& keys = QString()) {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        Child<QLineEdit>(frmMain, "txtFilter")->setText(QString());
        find->click();
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 30000);
    }
    // File names only and sorted, so the order of the search and the folders of the files do not
    // matter; two files of one name in different folders would both show.
    QStringList listedNames() const {
        QStringList names;
        for (const QString& path : listedPaths())
            names << QFileInfo(path).fileName();
        names.sort();
        return names;
    }

    // Null until findControls runs for the window of the current test.
    QPushButton* more = nullptr;
    FilterRow* row = nullptr;
    QLineEdit* exclude = nullptr;
    QComboBox* size = nullptr;
    QComboBox* changed = nullptr;
};

// QTEST_MAIN creates the application and runs the private slots in order; the moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestFilterRow)
#include "tst_filters.moc"
