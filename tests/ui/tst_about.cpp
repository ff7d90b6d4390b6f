// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog and the main window's folder chooser, help page and About commands.

#include "UiTestSupport.h"
#include "ui/About.h"
#include "ui/Cursors.h"
#include "ui/HelpPage.h"
#include "ui/UrlOpener.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Entry texts of a combo box in order, used to show that the chooser never adds to the folder
// list.
QStringList ItemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The cursor's pixmap and the resource image are both brought to ARGB32, so their pixels are
// compared in one format.
QImage CursorImage(const QCursor& cursor) {
    return cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Loads a PNG from the :/res/ resource folder by its base name.
QImage ResourceImage(const QString& name) {
    return QImage(u":/res/"_s + name + u".png"_s).convertToFormat(QImage::Format_ARGB32);
}

// The widgets Tab visits, in order, starting from the dialog.
QList<QWidget*> TabChain(QWidget* window) {
    QList<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window))
            chain << w;
    return chain;
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    // HOME and XDG_CONFIG_HOME point into a scratch folder, so the windows' settings stay out of
    // the user's home. Closing the last window must not quit the application between tests.
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_s).toUtf8());
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Each test starts with an empty record of opened URLs, an opener that only records them, and
    // a history file of two folders with CRLF line ends, from which the windows are made.
    void init() {
        opened.clear();
        CurrentUrlOpener() = [this](const QUrl& url) { opened << url.toString(); };
        QVERIFY(dir.isValid());
        WriteFileBytes(dir.filePath(u"path.ini"_s), "/usr\r\n/etc\r\n");
        CreateFormsWithHistory(dir.filePath(u"path.ini"_s));
        QVERIFY(frmMain && frmAbout);
    }

    // The recording opener is dropped only after the forms that could call it are gone.
    void cleanup() {
        DestroyForms();
        CurrentUrlOpener() = nullptr;
    }

    // SORVANE_EXPECTED_VERSION comes from the build and must have four dotted parts. The main
    // window reads the same text, and the About title shows it after two blanks.
    void titleLineShowsTheVersionTheProgramWasBuiltWith() {
        const QString version = QString::fromLatin1(SORVANE_EXPECTED_VERSION);
        QCOMPARE(version.split(u'.').size(), 4);
        QCOMPARE(QString::fromStdString(frmMain->versionText), version);
        QCOMPARE(Child<QLabel>(frmAbout, "Label1")->text(), u"Quildre  "_s + version);
        frmMain->ReadVersionText(); // read again, not appended
        QCOMPARE(QString::fromStdString(frmMain->versionText), version);
    }

    // The title is built from frmMain->versionText when the dialog is constructed, so each row
    // sets the text first; an empty version leaves just the name and two blanks.
    void titleLineIsNameTwoBlanksAndVersion() {
        struct Row {
            const char* name;
            std::string version;
            QString title;
        } rows[] = {
            {"NoVersion", "", u"Quildre  "_s},
            {"Small", "2.0.0.7", u"Quildre  2.0.0.7"_s},
            {"Long", "10.0.12.300", u"Quildre  10.0.12.300"_s},
        };
        for (const Row& row : rows) {
            frmMain->versionText = row.version;
            TfrmAbout about(frmMain);
            auto* label = Child<QLabel>(&about, "Label1");
            QCOMPARE(label->text(), row.title);
            QVERIFY2(label->width() >= label->sizeHint().width(), row.name); // not clipped
        }
    }

    // frmMain is null only while the dialog is constructed and is restored before the check, so
    // cleanup still destroys the real window. Without a main window the title carries no version,
    // even though one was set.
    void titleLineWithoutMainWindowHasNoVersion() {
        TfrmMain* main = frmMain;
        main->versionText = "2.0.0.7";
        frmMain = nullptr;
        TfrmAbout about;
        frmMain = main;
        QCOMPARE(Child<QLabel>(&about, "Label1")->text(), u"Quildre  "_s);
    }

    // A left click on the site label opens its text as shown, while the mail label opens its text
    // with a mailto: scheme added.
    void linksOpenTheSiteAndAMailToSupport() {
        auto* site = Child<QLabel>(frmAbout, "Label5");
        auto* mail = Child<QLabel>(frmAbout, "Label4");
        QCOMPARE(site->text(), u"https://sorvane.example/"_s);
        QCOMPARE(mail->text(), u"support@sorvane.example"_s);

        QTest::mouseClick(site, Qt::LeftButton);
        QCOMPARE(opened, QStringList{u"https://sorvane.example/"_s});
        QTest::mouseClick(mail, Qt::LeftButton);
        QCOMPARE(opened,
                 (QStringList{u"https://sorvane.example/"_s, u"mailto:support@sorvane.example"_s}));

        // Only a left click counts, and only when released over the label.
        QTest::mouseClick(site, Qt::RightButton);
        QTest::mousePress(mail, Qt::LeftButton);
        // Pressed over the label but released at (-5, -5), outside it, so no link opens.
        QTest::mouseRelease(mail, Qt::LeftButton, {}, QPoint(-5, -5));
        QCOMPARE(opened.size(), 2);
    }

    // SORVANE_BUILD_TREE_HELP_PAGE names the build tree's copy; the help button must open it as a
    // file URL.
    void helpButtonOpensTheBuildTreesHelpPage() {
        // The test program is not installed: the page the build copied into its tree opens.
        const QString page = QString::fromUtf8(SORVANE_BUILD_TREE_HELP_PAGE);
        QVERIFY2(QFileInfo(page).isFile(), qPrintable(page));
        Child<QToolButton>(frmMain, "sbHelp")->click();
        QCOMPARE(opened, QStringList{QUrl::fromLocalFile(page).toString()});
    }

    void helpPageIsTheInstalledCopyElseTheBuildTreesElseTheWebPage() {
        // The installed page sits under share/doc/sorvane beside the program's folder, so /usr/bin
        // gives /usr/share/doc/sorvane/help.html.
        QCOMPARE(InstalledHelpPage(u"/usr/bin"_s), u"/usr/share/doc/sorvane/help.html"_s);
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QString installed = InstalledHelpPage(prefix.filePath(u"bin"_s));
        QCOMPARE(installed, prefix.filePath(u"share/doc/sorvane/help.html"_s));
        const QString built = prefix.filePath(u"build/share/doc/sorvane/help.html"_s);
        const QString web = u"https://sorvane.example/help.html"_s;
        const QString asInstalled = QUrl::fromLocalFile(installed).toString();
        const QString asBuilt = QUrl::fromLocalFile(built).toString();

        // Each row lists what exists before HelpPageUrl is asked. The installed file wins over the
        // built one, either wins over the web page, and folders with those names count as missing.
        struct Row {
            const char* name;
            QStringList files;   // made before the row
            QStringList folders; // made before the row
            QString opened;
        } rows[] = {
            {"NeitherExists", {}, {}, web},
            {"FoldersNamedLikeThePagesAreNoPages", {}, {installed, built}, web},
            {"BuildTreesOnly", {built}, {}, asBuilt},
            {"InstalledOnly", {installed}, {}, asInstalled},
            {"InstalledBeforeBuildTrees", {installed, built}, {}, asInstalled},
        };
        // Both candidates are removed as files and as folders first, so no row sees what the row
        // before it made.
        for (const Row& row : rows) {
            QFile::remove(installed);
            QFile::remove(built);
            QDir(installed).removeRecursively();
            QDir(built).removeRecursively();
            for (const QString& file : row.files)
                WriteFileBytes(file, "<html></html>");
            for (const QString& folder : row.folders)
                QVERIFY(QDir().mkpath(folder));
            QVERIFY2(HelpPageUrl(installed, built).toString() == row.opened, row.name);
        }
        // Empty paths also fall back to the web page.
        QCOMPARE(HelpPageUrl(QString(), QString()).toString(), web);
    }

    // Two distinct hand images come from the resources. The site label, screen cursor 1 and the
    // help button use hand4; the mail label and screen cursor 2 use hand3; both have hot spot (12,
    // 1), and the other labels keep the arrow.
    void linkLabelsShowTheHandCursors() {
        const QImage hand4 = ResourceImage(u"hand4"_s);
        const QImage hand3 = ResourceImage(u"hand3"_s);
        QCOMPARE(hand4.size(), QSize(32, 32));
        QVERIFY(hand4 != hand3); // otherwise the slots could not be told apart

        auto* site = Child<QLabel>(frmAbout, "Label5");
        auto* mail = Child<QLabel>(frmAbout, "Label4");
        QCOMPARE(CursorImage(site->cursor()), hand4);
        QCOMPARE(CursorImage(mail->cursor()), hand3);
        QCOMPARE(site->cursor().hotSpot(), QPoint(12, 1));
        QCOMPARE(mail->cursor().hotSpot(), QPoint(12, 1));
        QCOMPARE(CursorImage(ScreenCursor(1)), hand4);
        QCOMPARE(CursorImage(ScreenCursor(2)), hand3);
        QCOMPARE(CursorImage(Child<QToolButton>(frmMain, "sbHelp")->cursor()), hand4);
        for (const char* name : {"Label1", "Label2", "Label3"})
            QCOMPARE(Child<QLabel>(frmAbout, name)->cursor().shape(), Qt::ArrowCursor);
    }

    // Pins the dialog's form: equal minimum and maximum sizes make it unresizable, it has no
    // maximize or context-help button, and it opens at a set place on screen.
    void dialogKeepsItsFormLayout() {
        QCOMPARE(frmAbout->windowTitle(), u"关于"_s);
        QCOMPARE(frmAbout->size(), QSize(288, 163));
        QCOMPARE(frmAbout->minimumSize(), frmAbout->maximumSize());
        QVERIFY(!(frmAbout->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(frmAbout->windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(frmAbout->pos(), QPoint(575, 191));

        auto* image = Child<QLabel>(frmAbout, "Image1");
        QCOMPARE(image->geometry(), QRect(16, 9, 56, 52));
        QVERIFY(image->hasScaledContents());
        // The 121x114 pixmap is scaled down into the 56x52 label.
        QCOMPARE(image->pixmap().size(), QSize(121, 114));
        QCOMPARE(image->pixmap().toImage().pixelColor(0, 0).alpha(), 0); // transparent around

        const QPoint labelPlaces[] = {{88, 9}, {88, 33}, {88, 49}, {128, 49}, {16, 144}};
        const char* labelNames[] = {"Label1", "Label2", "Label3", "Label4", "Label5"};
        for (int i = 0; i < 5; ++i) {
            auto* label = Child<QLabel>(frmAbout, labelNames[i]);
            QCOMPARE(label->pos(), labelPlaces[i]);
            QCOMPARE(label->font().family(), u"新宋体"_s);
            QCOMPARE(label->font().pixelSize(), 12);
        }
        QCOMPARE(Child<QLabel>(frmAbout, "Label3")->text(), u"Email:"_s);
        for (const char* name : {"Label1", "Label4", "Label5"})
            QCOMPARE(Child<QLabel>(frmAbout, name)->palette().color(QPalette::WindowText),
                     QColor(Qt::blue));
        QVERIFY(Child<QLabel>(frmAbout, "Label4")->font().underline());
        QVERIFY(Child<QLabel>(frmAbout, "Label5")->font().underline());
        QVERIFY(!Child<QLabel>(frmAbout, "Label1")->font().underline());

        auto* memo = Child<QPlainTextEdit>(frmAbout, "Memo1");
        QCOMPARE(memo->geometry(), QRect(16, 66, 257, 71));
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->document()->blockCount(), 5);

        auto* button = Child<QPushButton>(frmAbout, "Button1");
        QCOMPARE(button->text(), u"确定"_s);
        QCOMPARE(button->geometry(), QRect(197, 141, 75, 20));
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        // Tab reaches only the memo and the button; the labels take no Tab focus.
        QCOMPARE(TabChain(frmAbout), (QList<QWidget*>{memo, button}));
    }

    // The button's click returns only when the modal dialog closes, so the checks run from a
    // zero-delay timer that fires inside the dialog's own event loop. Escape must leave the dialog
    // open; only the OK button closes it.
    void aboutButtonShowsTheDialogModallyUntilOkay() {
        bool wasModal = false;
        bool escapeKeptItOpen = false;
        QTimer::singleShot(0, frmAbout, [&] {
            wasModal = frmAbout->isVisible() && QApplication::activeModalWidget() == frmAbout;
            QTest::keyClick(frmAbout, Qt::Key_Escape);
            escapeKeptItOpen = frmAbout->isVisible();
            Child<QPushButton>(frmAbout, "Button1")->click();
        });
        Child<QPushButton>(frmMain, "btnHelp")->click(); // returns when the dialog closes
        QVERIFY(wasModal);
        QVERIFY(escapeKeptItOpen);
        QVERIFY(!frmAbout->isVisible());
        QVERIFY(opened.isEmpty());
    }

    // Each row types a folder box text and replaces the chooser so it records its caption and
    // start folder and returns a set answer. Only an existing folder is offered as the start. A
    // returned path loses a trailing slash unless it is the root, and cancelling keeps whatever
    // was typed. Neither the box's entries nor pathList change.
    void folderChooserPutsTheChoiceIntoTheFolderBox() {
        QTemporaryDir folders;
        QVERIFY(folders.isValid());
        const QString existing = folders.path();
        QVERIFY(QDir(existing).mkdir(u"picked"_s));
        const QString picked = existing + u"/picked"_s;
        const QString missing = existing + u"/missing"_s;
        const QString file = existing + u"/plain.txt"_s;
        WriteFileBytes(file, "x");

        struct Row {
            const char* name;
            QString typed;
            QString chooserReturns; // empty: cancelled
            QString startExpected;
            QString textAfter;
        } rows[] = {
            {"ChoiceReplacesTypedFolder", existing, picked, existing, picked},
            {"TrailingSlashRemoved", existing, picked + u"/"_s, existing, picked},
            {"RootKeepsItsSlash", QString(), u"/"_s, QString(), u"/"_s},
            {"MissingStartDroppedAndKeptOnCancel", missing, QString(), QString(), missing},
            {"FileIsNoStartFolder", file, QString(), QString(), file},
            {"CancelKeepsExistingFolder", existing, QString(), existing, existing},
            {"EmptyTextNoStart", QString(), picked, QString(), picked},
        };

        auto* box = Child<QComboBox>(frmMain, "cmbPath");
        const QStringList itemsBefore = ItemTexts(box);
        const sorvane::TextList historyBefore = frmMain->pathList;
        QCOMPARE(itemsBefore, (QStringList{u"/usr"_s, u"/etc"_s}));

        for (const Row& row : rows) {
            box->setEditText(row.typed);
            QString caption, start;
            int calls = 0;
            frmMain->chooseFolder = [&](const QString& c, const QString& s) {
                ++calls;
                caption = c;
                start = s;
                return row.chooserReturns;
            };
            frmMain->btnDgClick();
            // The chooser is called only after the start folder's check answers, so each row waits
            // for that single call before checking what it received.
            QTRY_VERIFY2(calls == 1, row.name); // once the start folder's check has answered
            QCOMPARE(caption, u"请选择查找目录"_s);
            QVERIFY2(start == row.startExpected, qPrintable(row.name + u": start "_s + start));
            QVERIFY2(box->currentText() == row.textAfter,
                     qPrintable(row.name + u": text "_s + box->currentText()));
            QCOMPARE(ItemTexts(box), itemsBefore);
            QCOMPARE(frmMain->pathList, historyBefore);
        }
    }

    // The btnDg button leads to the same chooser and puts its answer into cmbPath.
    void folderButtonRunsTheChooser() {
        int calls = 0;
        frmMain->chooseFolder = [&](const QString&, const QString&) {
            ++calls;
            return u"/"_s;
        };
        Child<QPushButton>(frmMain, "btnDg")->click();
        QTRY_COMPARE(calls, 1);
        QCOMPARE(Child<QComboBox>(frmMain, "cmbPath")->currentText(), u"/"_s);
    }

private:
    // Scratch home for the whole run, set up in initTestCase.
    QTemporaryDir home;
    // Holds path.ini, rewritten by each init().
    QTemporaryDir dir;
    // The URLs the recording opener received, in order.
    QStringList opened;
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
