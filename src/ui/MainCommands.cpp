// The main window's auxiliary commands: the folder chooser, the help page, the About dialog, and
// the version text the About dialog shows.

#include "FileVersion.h"
#include "platform/PathOpen.h"
#include "ui/About.h"
#include "ui/Forms.h"
#include "ui/HelpPage.h"
#include "ui/Main.h"
#include "ui/UrlOpener.h"

#include <QComboBox>
#include <QFileDialog>

using namespace Qt::StringLiterals;

void TfrmMain::btnDgClick() {
    const QString caption = u"请选择查找目录"_s;
    // The chooser starts in the typed folder only when there is such a folder.
    QString start = cmbPath->currentText();
    struct stat st {};
    if (start.isEmpty() ||
        sorvane::platform::StatPath(start.toUtf8().toStdString(), st, true) != 0 ||
        !S_ISDIR(st.st_mode))
        start.clear();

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
