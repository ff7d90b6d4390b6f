// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on the selected row of the result list: open in the viewer, copy the path, show
// the file in its folder.

#include "ui/DisplayText.h"
#include "ui/FolderOpener.h"
#include "ui/Forms.h"
#include "ui/Main.h"
#include "ui/ResultModel.h"
#include "ui/viewer/TextInfo.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>

bool TfrmMain::SelectedFullPath(std::string& path) const {
    const QModelIndexList rows = lvFile->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    path = model->fullPath(rows.first().row());
    return true;
}

std::vector<std::string> TfrmMain::SelectedFullPaths() const {
    QModelIndexList rows = lvFile->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& row : rows)
        paths.push_back(model->fullPath(row.row()));
    return paths;
}

void TfrmMain::lvFileDblClick() {
    std::string path;
    if (!SelectedFullPath(path) || !frmText)
        return;
    frmText->fileName = path;
    frmText->keyList = keyList;
    // A document is shown as the search that listed it read it, as the pane shows its lines.
    frmText->documents = keyDocuments;
    // Modal: a running search goes on behind it, its rows still arriving.
    frmText->exec();
}

void TfrmMain::copyPathClick() {
    std::string path;
    if (!SelectedFullPath(path))
        return;
    // Plain text only: a program that prefers a file list would paste the file itself.
    QGuiApplication::clipboard()->setText(PathDisplayText(path));
}

void TfrmMain::CopySelectedPaths() {
    QStringList lines;
    for (const std::string& path : SelectedFullPaths())
        lines << PathDisplayText(path);
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void TfrmMain::openFolderClick() {
    std::string path;
    if (SelectedFullPath(path))
        ShowInFolder(path);
}
