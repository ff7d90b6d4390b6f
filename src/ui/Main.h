#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the search inputs, the result list, the status bar and the folder history.
// A search runs on a thread of its own (SearchThread); the window starts it, shows what it
// reports, and never waits for it.
//
// The controls keep the names the rest of the program and the tests know them by:
//   txtKey      keywords, split at commas            cmbRef     relation: 0 "与" all, 1 "或" any
//   txtFilter   name patterns, split at commas       txtLevel   depth text, written by UpDown1
//   cmbPath     the folder, with its history         UpDown1    depth spinner, 0 = no limit
//   btnFind     checks the folder and arms Timer1    btnCancel  stops the running search (or check)
//   Timer1      the 100 ms start delay of a search   btnDg      folder chooser
//   lvFile      the result list (ResultModel)        PopupMenu1 its menu: openFile, copyPath
//   pBar        files tested of those collected      StatusBar1 holds panel0-panel2
//   panel0      input errors and the collected count panel1     the listed count
//   panel2      the state: "查找", "完成", "取消"    btnHelp    About; sbHelp the help page
//   Label4/5    web site and mail links              rveInfo    (the viewer's) the file's text
//   btnMore     shows or hides filterRow (FilterRow.h) under the inputs: txtExclude, cmbSize,
//               cmbChanged; its filters apply while it is shown
//   lvMatch     the current row's lines that hold a keyword, under lvFile in splMatch
//   chkDocuments documents searched (and shown) by their text, remembered in settings.ini; its
//               context menu mnuDocumentCache shows the size of the cache of their text and
//               empties it (DocumentCacheMenu.h)

#include "engine/SearchRun.h"
#include "engine/TextHelpers.h"
#include "ui/StatusPanels.h" // the panels' own setText, wherever the window sets them

#include <QElapsedTimer>
#include <QSettings>
#include <QString>
#include <QWidget>

class QCheckBox;
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTimer;
class QModelIndex;
class QSplitter;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class DocumentCacheMenu;
class FolderCheck;
class HistoryItemModel;
class FilterRow;
class MatchLineLookup;
class MatchLineModel;
class MatchLineView;
class ResultModel;
class SearchThread;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Controls, named as the tests find them.
    QLineEdit* txtKey = nullptr;
    QPushButton* btnFind = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtFilter = nullptr;
    QTreeView* lvFile = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* txtLevel = nullptr;
    QPushButton* btnCancel = nullptr;
    QComboBox* cmbRef = nullptr;
    QCheckBox* chkDocuments = nullptr;
    QLabel* Label4 = nullptr;
    QProgressBar* pBar = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* copyPath = nullptr;
    QAction* openFile = nullptr;
    QPushButton* btnHelp = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QPushButton* btnDg = nullptr;
    QComboBox* cmbPath = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QToolButton* sbHelp = nullptr;
    StatusPanel* panel0 = nullptr; // QLabels that widen to fit their texts
    StatusPanel* panel1 = nullptr;
    StatusPanel* panel2 = nullptr;
    QAction* openFolder = nullptr;  // context menu: the file shown in its folder
    QPushButton* btnMore = nullptr; // checked: filterRow shown and its filters applied
    FilterRow* filterRow = nullptr;
    MatchLineView* lvMatch = nullptr; // the current row's matching lines
    QSplitter* splMatch = nullptr;    // lvFile above lvMatch, the border dragged by the user
    DocumentCacheMenu* mnuDocumentCache = nullptr; // chkDocuments' context menu

    // Search state.
    bool stopFlag = false;      // Cancel was pressed; the running search's own flag is set too
    sorvane::TextList pathList; // remembered folders, oldest first
    std::string iniFileName;    // where the history is written
    // The additions' settings, in settings.ini beside iniFileName (never inside it).
    std::unique_ptr<QSettings> settings;
    sorvane::TextList keyList; // keywords of the last (or running) search, lowercased
    bool keyDocuments = true;  // whether that search read documents as their text
    std::string versionText;   // "a.b.c.d", or empty
    // Documents' text kept between searches, in $XDG_CACHE_HOME/sorvane.
    std::shared_ptr<sorvane::DocumentTextCache> documentCache;

    // Handlers.
    void btnFindClick();
    void Timer1Timer();
    void btnCancelClick();
    void lvFileDblClick();
    void FormClose();
    void copyPathClick();
    void btnDgClick();
    void btnHelpClick();
    void sbHelpClick();
    void FormCreate();
    void openFolderClick();
    // Opens the viewer at the line of row `index` of lvMatch.
    void lvMatchActivate(const QModelIndex& index);

    void LoadPathHistory();
    void SavePathHistory();
    void ReadVersionText();

    // The result rows, in list order.
    ResultModel* resultModel() const { return model; }
    // The rows of lvMatch.
    MatchLineModel* matchLineModel() const { return matchModel; }
    // True while the current row's lines are being looked for.
    bool matchingLines() const { return matchLookup != nullptr; }
    // True while Find's check of the folder waits for its answer, and from the timer's start of a
    // run until its end steps are done.
    bool searchRunning() const { return running || findCheck; }

    // When not empty, the history file the constructor uses instead of the usual place (tests).
    static inline std::string historyFileOverride;
    // When set, sees and may change the inputs of every search before it starts (tests).
    static inline std::function<void(sorvane::SearchInputs&)> prepareSearch;
    // When not empty, the executable's folder that decides where the history is kept (tests).
    static inline std::string executableFolderOverride;

    // Shows the folder chooser; returns the chosen folder or an empty text on cancel. Tests
    // replace it.
    std::function<QString(const QString& caption, const QString& startFolder)> chooseFolder;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first show gives the pane its height.
    void showEvent(QShowEvent* event) override;
    // Keys of the result list and the depth box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    // Makes btnMore and the filter row, hidden, with the state the settings remember.
    void BuildFilterRow();
    // Shows or hides the filter row under the inputs: the window grows by its height, or
    // shrinks back, and what lies below it moves with the window's bottom.
    void ShowFilterRow(bool shown);
    // Puts the controls in the bands of formRows.
    void LayOutForm();
    // The window's size and the pane's height as last left, within what the screen and the
    // controls allow; the specified size at the first start.
    void RestoreWindowSettings();
    void SaveWindowSettings();
    // Starts looking for the lines of the current row's file (none: an empty pane).
    void MatchCurrentFile();
    // Shows what the lookup found since the last look.
    void TakeMatchLines();
    void SetPanelWidths(int width0, int width1);
    // Shows what the run reported since the last look.
    void TakeReports();
    // The collected count in panel 0, at the panel widths of the end of the collection.
    void ShowCollectedCount(std::int64_t count);
    // The end steps of the run: the last texts, then the idle state.
    void FinishRun(bool stopped);
    // Once a search found the cache of documents' text unwritable: says so, once, without
    // stopping anything (the search read the documents afresh).
    void ReportCacheProblem();
    // Lets the run go without waiting for it; its later reports are dropped.
    void DropRun();
    void CancelGraceEnded();
    void RestoreIdleState();
    void RelationChanged(int relation);
    // Find's first step: the panels' texts and widths, before anything is checked.
    void ShowFindStart();
    // Find's steps after the check of the folder, with its answer.
    void FindChecked(bool isFolder);
    // Takes the answers of the folder checks that have come, and says when Find's is late.
    void TakeCheckAnswers();
    void LookForCheckAnswers();
    // The folder chooser, opened on `start` (nothing pre-selected when empty).
    void ShowFolderChooser(const QString& start);
    // The folder box's text as bytes: a history item keeps the exact bytes it was read with.
    std::string FolderText() const;
    // The full path of the selected row, or nothing when no row is selected.
    bool SelectedFullPath(std::string& path) const;
    // The full paths of the selected rows, in list order.
    std::vector<std::string> SelectedFullPaths() const;
    // Enter in the input boxes, the keys of the list and of the depth box.
    void ConnectKeys();
    // The context menu at the current row, for the menu key and Shift+F10.
    void PopupListMenuAtCurrentRow();
    void CopySelectedPaths();

    ResultModel* model = nullptr;
    // The window's bands, top to bottom: the inputs (rows added under them go next), the list
    // and the pane, the buttons and the status bar.
    QVBoxLayout* formRows = nullptr;
    MatchLineModel* matchModel = nullptr;
    std::shared_ptr<MatchLineLookup> matchLookup; // the one being shown; others are let go
    std::string matchPath;                        // the file whose lines lvMatch shows or awaits
    QTimer* matchTimer = nullptr;                 // takes the lookup's lines while it lasts
    std::int64_t runStartedNs = 0; // when the search of the listed rows began (epoch ns)
    // The pane's height for the first show: as last left, or -1 for the first start's.
    static constexpr int kPanePlaced = -2;
    int wantedPane = -1;
    HistoryItemModel* historyItems = nullptr; // the items of cmbPath
    std::string oldIniFileName; // read while iniFileName does not exist yet (an old install's)
    int wheelRest = 0;          // wheel turn on txtLevel not yet worth a step
    bool running = false;       // from the timer's start of a run until its end steps
    std::string armedFolder;    // the folder Find checked: the one its run searches
    // The run being shown, if any; a run let go is never heard of again.
    std::unique_ptr<SearchThread> search;
    std::uint64_t shownRun = 0;    // changes whenever the run shown starts or is let go
    QTimer* reportTimer = nullptr; // takes the run's reports while it lasts
    QTimer* cancelGrace = nullptr; // how long a cancelled run may take to end
    QElapsedTimer sinceFlush;      // since rows were last added to the list
    // Find's check of the folder and the chooser's of its start folder, while they wait: a folder
    // on a dead mount may hold the kernel for minutes, and the window never waits for it.
    std::unique_ptr<FolderCheck> findCheck;
    std::unique_ptr<FolderCheck> chooserCheck;
    QString chooserStart;         // the box's text the chooser's check is about
    QTimer* checkTimer = nullptr; // looks for their answers
    QElapsedTimer findCheckAge;
    QElapsedTimer chooserCheckAge;
    bool findCheckLate = false; // panel 0 says the folder does not answer; Cancel lets it go
    // What the window has shown of the run so far.
    struct ShownRun {
        std::int64_t collected = 0;
        std::int64_t listed = 0;
        bool collectionDone = false;
        bool filtered = false; // a filter of the row could leave files out
    } shown;
};
