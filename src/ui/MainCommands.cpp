// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's auxiliary commands: the folder chooser, the help page, the About dialog, and
// the version text the About dialog shows.

#include "FileVersion.h"
#include "ui/About.h"
#include "ui/FolderCheck.h"
#include "ui/Forms.h"
#include "ui/HelpPage.h"
#include "ui/Main.h"
#include "ui/UrlOpener.h"

#include <QComboBox>
#include <QFileDialog>

using namespace Qt::StringLiterals;

void TfrmMain::btnDgClick() {
    if (chooserCheck)
        return; // the chooser opens once its start folder answers
    // The chooser starts in the typed folder only when there is such a folder.
    const QString start = cmbPath->currentText();
    if (start.isEmpty()) {
        ShowFolderChooser(start);
        return;
    }
    chooserStart = start;
    chooserCheck = std::make_unique<FolderCheck>(start.toUtf8().toStdString());
    chooserCheckAge.start();
    LookForCheckAnswers();
}

void TfrmMain::ShowFolderChooser(const QString& start) {
    const QString caption = u"请选择查找目录"_s;
    QString chosen = chooseFolder ? chooseFolder(caption, start)
                                  : QFileDialog::getExistingDirectory(this, caption, start,
                                                                      QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return; // cancelled: the typed text stays, even one that names no folder
    while (chosen.size() > 1 && chosen.endsWith(u'/'))
        chosen.chop(1);
    // Only the edit text: the folder joins the history when a search with it starts.
    cmbPath->setEditText(chosen);
}

void TfrmMain::sbHelpClick() {
    OpenUrl(HelpPageUrl());
}

void TfrmMain::btnHelpClick() {
    if (frmAbout)
        (void)frmAbout->exec();
}

void TfrmMain::ReadVersionText() {
    versionText = sorvane::kFileVersionText;
}
