// SPDX-License-Identifier: GPL-3.0-or-later
// The pane of matching lines under the result list (lvMatch), the viewer opened at one of them,
// and the window's size and the pane's height kept from one start to the next.

#include "engine/MatchingLines.h"
#include "ui/Forms.h"
#include "ui/Main.h"
#include "ui/MatchLineLookup.h"
#include "ui/MatchLineModel.h"
#include "ui/MatchLineView.h"
#include "ui/ResultModel.h"
#include "ui/ScreenPlacement.h"
#include "ui/viewer/TextInfo.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <climits>

using namespace sorvane;

namespace {

const QString kSizeKey = QStringLiteral("window/size");
const QString kPaneKey = QStringLiteral("window/matchPaneHeight");

} // namespace

void TfrmMain::RestoreWindowSettings() {
    layout()->activate(); // the smallest size the controls allow
    QSize wanted = size();
    const QSize saved = settings->value(kSizeKey).toSize();
    if (saved.isValid()) {
        wanted = saved.expandedTo(minimumSize());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            wanted = wanted.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize());
    }
    resize(wanted);
    move(PlaceOnScreen(QRect(QPoint(585, 102), wanted)));
    bool known = false;
    const int pane = settings->value(kPaneKey).toInt(&known);
    wantedPane = known ? std::max(0, pane) : -1;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (wantedPane == kPanePlaced)
        return;
    // The splitter has its room only once the window is laid out for its first show.
    layout()->activate();
    const int room = std::max(0, splMatch->height() - splMatch->handleWidth());
    // The pane starts at a quarter of the room, so the list keeps three times its height.
    const int pane = wantedPane >= 0 ? std::min(wantedPane, room) : room / 4;
    splMatch->setSizes({room - pane, pane});
    wantedPane = kPanePlaced;
}

void TfrmMain::SaveWindowSettings() {
    settings->setValue(kSizeKey,
                       isMaximized() || isFullScreen() ? normalGeometry().size() : size());
    // A window never shown has not given the pane its height: the one kept stays.
    if (wantedPane == kPanePlaced)
        settings->setValue(kPaneKey, splMatch->sizes().value(1));
}

void TfrmMain::MatchCurrentFile() {
    const QModelIndex current = lvFile->currentIndex();
    const std::string path = current.isValid() ? model->fullPath(current.row()) : std::string();
    if (!path.empty() && path == matchPath)
        return; // the same file, only moved by a sort
    if (matchLookup)
        matchLookup->Stop(); // let go: what it finds later is never shown
    matchLookup.reset();
    matchTimer->stop();
    matchModel->clear();
    lvMatch->setMessage(QString());
    matchPath = path;
    const bool noKeywords = std::all_of(keyList.begin(), keyList.end(),
                                        [](const std::string& key) { return IsBlank(key); });
    if (path.empty() || noKeywords)
        return;
    // A document's lines are those of its text when the search read it so, as the viewer opened
    // at one of them shows it.
    matchLookup = MatchLineLookup::Start(path, KeywordUnits(keyList), runStartedNs, keyDocuments,
                                         keyDocuments ? documentCache : nullptr);
    matchTimer->start();
}

void TfrmMain::TakeMatchLines() {
    if (!matchLookup) {
        matchTimer->stop();
        return;
    }
    MatchLinesReport report = matchLookup->Take();
    matchModel->append(std::move(report.lines));
    if (!report.finished)
        return;
    matchTimer->stop();
    matchLookup.reset();
    const MatchingLinesResult& result = report.result;
    switch (result.outcome) {
    case MatchingLinesResult::Changed:
        matchModel->clear();
        lvMatch->setMessage(QStringLiteral("文件在查找后已改变"));
        break;
    case MatchingLinesResult::Failed:
        matchModel->clear();
        if (result.document)
            lvMatch->setMessage(result.error == EACCES ? QStringLiteral("文档有密码保护，无法读取")
                                                       : QStringLiteral("无法读取文档内容"));
        else
            lvMatch->setMessage(result.error == ENOENT || result.error == ENOTDIR
                                    ? QStringLiteral("文件已不存在")
                                    : QStringLiteral("无法读取文件"));
        break;
    default:
        if (result.matched > MatchLineLookup::kShownLines)
            matchModel->setMore(result.matched - MatchLineLookup::kShownLines);
        break;
    }
}

void TfrmMain::lvMatchActivate(const QModelIndex& index) {
    const std::uint64_t number = matchModel->lineNumber(index.row());
    if (number == 0 || matchPath.empty() || !frmText)
        return;
    frmText->fileName = matchPath;
    frmText->keyList = keyList;
    frmText->documents = keyDocuments;
    frmText->startLine = static_cast<int>(std::min<std::uint64_t>(number - 1, INT_MAX));
    // Modal, as from the list: a running search goes on behind it.
    frmText->exec();
}
