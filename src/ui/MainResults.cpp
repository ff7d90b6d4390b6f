// The commands on the selected row of the result list: open in the viewer, copy the path.

#include "ui/DisplayText.h"
#include "ui/Forms.h"
#include "ui/Main.h"
#include "ui/ResultModel.h"
#include "ui/viewer/TextInfo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTreeView>

bool TfrmMain::SelectedFullPath(std::string& path) const {
    const QModelIndexList rows = lvFile->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    path = model->fullPath(rows.first().row());
    return true;
}

void TfrmMain::lvFileDblClick() {
    std::string path;
    if (!SelectedFullPath(path) || !frmText)
        return;
    frmText->fileName = path;
    frmText->keyList = keyList;
    // Modal: a running search goes on behind it, its rows still arriving.
    frmText->exec();
}

void TfrmMain::copyPathClick() {
    std::string path;
    if (!SelectedFullPath(path))
        return;
    auto* mime = new QMimeData;
    mime->setText(PathDisplayText(path));
    // File managers and terminals take the true bytes from the file link, whatever the name holds.
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    mime->setData(QStringLiteral("text/uri-list"),
                  "file://" + bytes.toPercentEncoding("/") + "\r\n");
    QGuiApplication::clipboard()->setMimeData(mime);
}
