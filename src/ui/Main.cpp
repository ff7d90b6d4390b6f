// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Main.h"

#include "platform/HistoryFile.h"
#include "ui/AnchoredBand.h"
#include "ui/AppIcon.h"
#include "ui/Cursors.h"
#include "ui/DocumentCacheMenu.h"
#include "ui/FilterRow.h"
#include "ui/FolderCheck.h"
#include "ui/Fonts.h"
#include "ui/Forms.h"
#include "ui/HistoryItemModel.h"
#include "ui/MatchLineModel.h"
#include "ui/MatchLineView.h"
#include "ui/ResultModel.h"
#include "ui/ScreenPlacement.h"
#include "ui/SearchThread.h"
#include "ui/SizeColumnDelegate.h"
#include "ui/StatusPanels.h"
#include "ui/WindowSettings.h"
#include "ui/viewer/TextInfo.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Whether documents are searched on their text, in settings.ini.
const QString kDocumentsSetting = QStringLiteral("search/documents");

// The size the form was designed at, which the window opens at.
constexpr QSize kFormSize(366, 272);

template <typename T> T* Named(T* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                  int h) {
    return Named(new QLabel(caption, parent), name, x, y, w, h);
}

StatusPanel* MakePanel(QStatusBar* bar, const char* name, int width, Qt::Alignment alignment) {
    auto* panel = new StatusPanel(QString::fromLatin1(name), width, alignment, bar);
    panel->setFont(bar->font());
    return panel;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    BuildForm();

    // The initial state, replacing the texts the form was laid out with.
    btnFind->setEnabled(true);
    btnCancel->setEnabled(false);
    stopFlag = false;
    pBar->setValue(0);
    pBar->hide();
    pBar->move(256, StatusBar1->y() + 3);
    panel0->setText(QString());
    panel1->setText(QString());
    panel2->setText(QStringLiteral("查找"));
    model->clear(0);

    if (historyFileOverride.empty()) {
        const sorvane::platform::HistoryPlace place = sorvane::platform::DefaultHistoryPlace(
            executableFolderOverride.empty() ? sorvane::platform::ExecutableFolder()
                                             : executableFolderOverride);
        iniFileName = place.file;
        oldIniFileName = place.oldFile;
    } else {
        iniFileName = historyFileOverride;
    }
    settings = OpenWindowSettings(iniFileName);
    filterRow->Load(*settings);
    btnMore->setChecked(settings->value(QStringLiteral("filters/shown"), false).toBool());
    chkDocuments->setChecked(settings->value(kDocumentsSetting, true).toBool());
    connect(chkDocuments, &QCheckBox::toggled, this,
            [this](bool checked) { settings->setValue(kDocumentsSetting, checked); });
    RestoreWindowSettings();
    LoadPathHistory();
    ReadVersionText();
    FormCreate();
}

// A search still running is left behind: the window never waits for it.
TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildForm() {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Sorvane"));
    setWindowIcon(AppIcon());
    setFont(FormFont());
    resize(kFormSize);

    const QFont songFont = NewSongFont();

    Label1 = MakeLabel(this, "Label1", QStringLiteral("查找关键字："), 7, 8, 72, 13);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("文件过滤器："), 7, 33, 72, 13);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("查找路径："), 21, 56, 60, 13);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("关系："), 290, 8, 36, 13);
    Label5 = MakeLabel(this, "Label5", QStringLiteral("级次："), 290, 32, 36, 13);

    txtKey = Named(new QLineEdit(this), "txtKey", 82, 4, 193, 21);
    txtKey->setToolTip(QStringLiteral("可以多个关键字，以逗号分开"));

    txtFilter = Named(new QLineEdit(this), "txtFilter", 82, 29, 193, 20);
    txtFilter->setFont(songFont);
    txtFilter->setToolTip(QStringLiteral("例如：*.txt,*.jsp,*abc*等，同Windows中的匹配符一样"));

    cmbPath = Named(new QComboBox(this), "cmbPath", 82, 52, 261, 21);
    cmbPath->setEditable(true);
    historyItems = new HistoryItemModel(cmbPath);
    cmbPath->setModel(historyItems);
    cmbPath->setInsertPolicy(QComboBox::NoInsert); // only Find adds to the history
    cmbPath->setMaxVisibleItems(20);
    // The history is offered in a list under the box; the typed text stays as typed, so Find
    // searches the folder the user typed, not a longer one completed behind it.
    auto* completer = new QCompleter(historyItems, cmbPath);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive); // folder names are
    completer->setMaxVisibleItems(20);
    cmbPath->setCompleter(completer);

    btnDg = Named(new QPushButton(QStringLiteral("..."), this), "btnDg", 344, 52, 21, 21);
    btnDg->setAutoDefault(false);

    cmbRef = Named(new QComboBox(this), "cmbRef", 325, 4, 41, 20);
    cmbRef->setFont(songFont);
    cmbRef->addItem(QStringLiteral("与"));
    cmbRef->addItem(QStringLiteral("或"));
    cmbRef->setCurrentIndex(0);
    cmbRef->setToolTip(
        QStringLiteral("与-表示多个关键字都必须匹配，或-表示只要有一个关键字匹配就可以"));

    txtLevel = Named(new QLineEdit(QStringLiteral("0"), this), "txtLevel", 325, 28, 25, 21);
    txtLevel->setReadOnly(true);
    txtLevel->setToolTip(QStringLiteral("子目录的级次，0 表示不限制子目录级次"));

    UpDown1 = Named(new QSpinBox(this), "UpDown1", 350, 28, 15, 21);
    UpDown1->setRange(0, 100);
    UpDown1->setSingleStep(1);
    UpDown1->setValue(0);
    UpDown1->setWrapping(false);
    // Only the arrows show; the number lives in txtLevel.
    UpDown1->setFrame(false);
    UpDown1->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
    connect(UpDown1, &QSpinBox::valueChanged, this,
            [this](int value) { txtLevel->setText(QString::number(value)); });

    // Under the inputs; the list gives up the height of its line.
    chkDocuments =
        Named(new QCheckBox(QStringLiteral("搜索文档内容"), this), "chkDocuments", 82, 76, 200, 18);
    chkDocuments->setChecked(true);
    documentCache =
        std::make_shared<sorvane::DocumentTextCache>(sorvane::DocumentTextCache::DefaultFolder());
    mnuDocumentCache = new DocumentCacheMenu(documentCache, this);
    chkDocuments->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chkDocuments, &QCheckBox::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuDocumentCache->PopupAt(chkDocuments->mapToGlobal(at)); });

    model = new ResultModel(this);
    // The list and the pane of matching lines share the room between the inputs and the buttons.
    splMatch = Named(new QSplitter(Qt::Vertical, this), "splMatch", 5, 96, 361, 130);
    splMatch->setHandleWidth(5);
    lvFile = Named(new QTreeView(splMatch), "lvFile", 0, 0, 361, 130);
    lvFile->setModel(model);
    lvFile->setRootIsDecorated(false);
    lvFile->setItemsExpandable(false);
    lvFile->setUniformRowHeights(true); // keeps a million rows cheap to lay out
    lvFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFile->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFile->setAllColumnsShowFocus(true);
    lvFile->setTextElideMode(Qt::ElideMiddle); // the file name at the end stays visible
    // A click on a column header sorts by it, a second click the other way round; until then the
    // list keeps the search's order.
    lvFile->header()->setSectionsClickable(true);
    lvFile->header()->setSortIndicatorShown(false);
    connect(lvFile->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order =
            model->sortColumn() == column && model->sortOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        model->sort(column, order);
        lvFile->header()->setSortIndicator(column, order);
        lvFile->header()->setSortIndicatorShown(true);
    });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { lvFile->header()->setSortIndicatorShown(false); });
    // Rows drag out as their files, to a file manager, a mail or an editor.
    lvFile->setDragEnabled(true);
    lvFile->setDragDropMode(QAbstractItemView::DragOnly);
    lvFile->setDefaultDropAction(Qt::CopyAction);
    lvFile->header()->setSectionsMovable(false);
    lvFile->header()->setStretchLastSection(false);
    lvFile->setColumnWidth(ResultModel::CaptionColumn, 285);
    lvFile->setColumnWidth(ResultModel::SizeColumn, 50);
    lvFile->setColumnHidden(ResultModel::FullPathColumn, true);
    lvFile->setItemDelegateForColumn(
        ResultModel::SizeColumn,
        new SizeColumnDelegate(lvFile, ResultModel::SizeColumn, ResultModel::CaptionColumn));
    lvFile->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    openFile = PopupMenu1->addAction(QStringLiteral("打开文件(&O)"));
    openFile->setObjectName(QStringLiteral("openFile"));
    copyPath = PopupMenu1->addAction(QStringLiteral("拷贝路径(&C)"));
    copyPath->setObjectName(QStringLiteral("copyPath"));
    openFolder = PopupMenu1->addAction(QStringLiteral("打开所在文件夹"));
    openFolder->setObjectName(QStringLiteral("openFolder"));
    connect(lvFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(lvFile->viewport()->mapToGlobal(pos)); });
    connect(lvFile, &QAbstractItemView::doubleClicked, this, [this] { lvFileDblClick(); });
    connect(openFile, &QAction::triggered, this, [this] { lvFileDblClick(); });
    connect(copyPath, &QAction::triggered, this, [this] { copyPathClick(); });
    connect(openFolder, &QAction::triggered, this, [this] { openFolderClick(); });

    matchModel = new MatchLineModel(this);
    lvMatch = new MatchLineView(splMatch);
    lvMatch->setObjectName(QStringLiteral("lvMatch"));
    lvMatch->setModel(matchModel);
    lvMatch->header()->setSectionResizeMode(MatchLineModel::LineColumn,
                                            QHeaderView::ResizeToContents);
    lvMatch->delegate()->colorOf = [](int keyword) {
        if (!frmText)
            return QColor(Qt::yellow);
        const auto& colors = frmText->highlightColors;
        return colors[static_cast<std::size_t>(keyword) % colors.size()];
    };
    splMatch->addWidget(lvFile);
    splMatch->addWidget(lvMatch);
    splMatch->setCollapsible(0, false);
    splMatch->setCollapsible(1, true);
    splMatch->setStretchFactor(0, 1);
    splMatch->setStretchFactor(1, 1);
    connect(lvFile->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { MatchCurrentFile(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { MatchCurrentFile(); });
    connect(lvMatch, &MatchLineView::lineActivated, this,
            [this](const QModelIndex& index) { lvMatchActivate(index); });
    matchTimer = new QTimer(this);
    matchTimer->setInterval(20);
    connect(matchTimer, &QTimer::timeout, this, [this] { TakeMatchLines(); });

    sbHelp = Named(new QToolButton(this), "sbHelp", 69, 229, 23, 22);
    sbHelp->setAutoRaise(true);
    sbHelp->setIcon(QIcon(QStringLiteral(":/res/help.png")));
    sbHelp->setIconSize(QSize(16, 16));
    sbHelp->setFocusPolicy(Qt::NoFocus);
    connect(sbHelp, &QToolButton::clicked, this, [this] { sbHelpClick(); });

    btnHelp = Named(new QPushButton(QStringLiteral("关于(&A)"), this), "btnHelp", 5, 229, 65, 22);
    btnHelp->setAutoDefault(false);
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });

    btnFind = Named(new QPushButton(QStringLiteral("查找(&F)"), this), "btnFind", 229, 229, 65, 22);
    btnFind->setAutoDefault(false);
    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });

    btnCancel =
        Named(new QPushButton(QStringLiteral("取消(&C)"), this), "btnCancel", 299, 229, 65, 22);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnDg, &QPushButton::clicked, this, [this] { btnDgClick(); });

    StatusBar1 = Named(new PanelStatusBar(this), "StatusBar1", 0, 253, 366, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFont(SongFont());
    StatusBar1->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    StatusBar1->setContentsMargins(0, 0, 0, 0);
    panel0 = MakePanel(StatusBar1, "panel0", 140, Qt::AlignLeft);
    panel1 = MakePanel(StatusBar1, "panel1", 195, Qt::AlignLeft);
    panel2 = MakePanel(StatusBar1, "panel2", 50, Qt::AlignRight);
    panel0->setText(QStringLiteral("总文件数量"));
    panel1->setText(QStringLiteral("符合条件数量"));
    panel2->setText(QStringLiteral("状态"));

    pBar = Named(new QProgressBar(this), "pBar", 128, 234, 78, 16);
    pBar->setRange(0, 100);
    pBar->setTextVisible(false);
    pBar->raise(); // lies over the status bar while a run shows it

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setTimerType(Qt::PreciseTimer); // a search starts 100 ms after Find, not up to 105
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // While a search runs, its reports are shown in batches; the window never waits for them.
    reportTimer = new QTimer(this);
    reportTimer->setInterval(20);
    connect(reportTimer, &QTimer::timeout, this, [this] { TakeReports(); });
    checkTimer = new QTimer(this);
    connect(checkTimer, &QTimer::timeout, this, [this] { TakeCheckAnswers(); });
    cancelGrace = new QTimer(this);
    cancelGrace->setInterval(50);
    cancelGrace->setSingleShot(true);
    connect(cancelGrace, &QTimer::timeout, this, [this] { CancelGraceEnded(); });
    connect(cmbRef, &QComboBox::currentIndexChanged, this,
            [this](int relation) { RelationChanged(relation); });

    // Tab order: txtKey, btnFind, txtFilter, lvFile, lvMatch, txtLevel, btnCancel, cmbRef, btnHelp,
    // btnDg, cmbPath, UpDown1.
    QWidget* order[] = {txtKey, btnFind, txtFilter, lvFile,  lvMatch, txtLevel,    btnCancel,
                        cmbRef, btnHelp, btnDg,     cmbPath, UpDown1, chkDocuments};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    BuildFilterRow();
    ConnectKeys();
    LayOutForm();
}

void TfrmMain::LayOutForm() {
    // Each control where the form puts it at its designed size; a wider window moves the
    // controls of the right edge and widens the inputs, a taller one gives the list and the pane
    // the room.
    const auto band =
        [](int top, int height,
           std::initializer_list<std::pair<QWidget*, AnchoredBand::Anchor>> controls) {
            auto* layout = new AnchoredBand(kFormSize.width(), height);
            for (const auto& [widget, anchor] : controls)
                layout->addWidget(widget, widget->geometry().translated(0, -top), anchor);
            return layout;
        };
    using Anchor = AnchoredBand::Anchor;
    const int listTop = splMatch->y();
    const int listBottom = splMatch->geometry().bottom() + 1;
    AnchoredBand* inputs = band(0, listTop,
                                {{Label1, Anchor::Left},
                                 {Label3, Anchor::Left},
                                 {Label2, Anchor::Left},
                                 {txtKey, Anchor::Stretch},
                                 {txtFilter, Anchor::Stretch},
                                 {cmbPath, Anchor::Stretch},
                                 {Label4, Anchor::Right},
                                 {Label5, Anchor::Right},
                                 {cmbRef, Anchor::Right},
                                 {txtLevel, Anchor::Right},
                                 {UpDown1, Anchor::Right},
                                 {btnDg, Anchor::Right},
                                 {chkDocuments, Anchor::Left}});
    AnchoredBand* buttons = band(listBottom, kFormSize.height() - listBottom,
                                 {{btnHelp, Anchor::Left},
                                  {sbHelp, Anchor::Left},
                                  {btnFind, Anchor::Right},
                                  {btnCancel, Anchor::Right},
                                  {btnMore, Anchor::Right},
                                  {StatusBar1, Anchor::Stretch}});
    // The progress bar lies over the status bar, where the constructor puts it.
    buttons->addWidget(pBar, QRect(QPoint(256, StatusBar1->y() + 3 - listBottom), pBar->size()),
                       Anchor::Left);
    auto* list = new QHBoxLayout;
    list->setContentsMargins(splMatch->x(), 0, kFormSize.width() - splMatch->geometry().right() - 1,
                             0);
    list->addWidget(splMatch);
    formRows = new QVBoxLayout(this);
    formRows->setContentsMargins(0, 0, 0, 0);
    formRows->setSpacing(0);
    formRows->addLayout(inputs);
    formRows->addWidget(filterRow);
    formRows->addLayout(list, 1);
    formRows->addLayout(buttons);
}

void TfrmMain::BuildFilterRow() {
    // In the bottom row, beside Find, where the form leaves room: the window a new user sees is
    // the form itself.
    btnMore = Named(new QPushButton(QStringLiteral("更多条件"), this), "btnMore", 159, 229, 65, 22);
    btnMore->setCheckable(true);
    btnMore->setAutoDefault(false);
    filterRow = new FilterRow(this);
    filterRow->setFixedHeight(filterRow->height());
    filterRow->hide();
    connect(btnMore, &QPushButton::toggled, this, [this](bool shown) { ShowFilterRow(shown); });
    // After the form's own order.
    setTabOrder(chkDocuments, btnMore);
    setTabOrder(btnMore, filterRow->txtExclude);
}

void TfrmMain::ShowFilterRow(bool shown) {
    if (shown == !filterRow->isHidden())
        return;
    // The row takes its room from formRows: the window grows by as much, so the list keeps its
    // height and what lies below the row moves down.
    const int wanted = height() + (shown ? filterRow->height() : -filterRow->height());
    filterRow->setVisible(shown);
    layout()->activate(); // the smallest size with or without the row, before the window takes it
    resize(width(), wanted);
    layout()->invalidate(); // the rows laid out again in the new size at once
    layout()->activate();
    move(PlaceOnScreen(QRect(pos(), size())));
}

void TfrmMain::SetPanelWidths(int width0, int width1) {
    panel0->setFormWidth(width0);
    panel1->setFormWidth(width1);
}

void TfrmMain::FormCreate() {
    SetScreenCursor(1, LoadHandCursor(QStringLiteral("hand4")));
    SetScreenCursor(2, LoadHandCursor(QStringLiteral("hand3")));
    sbHelp->setCursor(ScreenCursor(1));
}

void TfrmMain::FormClose() {
    SavePathHistory();
    settings->setValue(QStringLiteral("filters/shown"), btnMore->isChecked());
    filterRow->Save(*settings);
    SaveWindowSettings();
    // Settings that cannot be written are lost for this run; closing must not fail over it.
    settings->sync();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A running search is stopped and left behind: closing never waits for it.
    stopFlag = true;
    DropRun();
    FormClose();
    event->accept();
}
