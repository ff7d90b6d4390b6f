// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Forms.h"

#include "ui/About.h"
#include "ui/Main.h"
#include "ui/viewer/TextInfo.h"

// The three windows, reachable from anywhere; each stays null until CreateForms runs.
TfrmMain* frmMain = nullptr;
TfrmText* frmText = nullptr;
TfrmAbout* frmAbout = nullptr;

void CreateForms() {
    frmMain = new TfrmMain;
    frmText = new TfrmText(frmMain);
    frmAbout = new TfrmAbout(frmMain);
}

void DestroyForms() {
    delete frmMain; // owns the viewer and the About dialog
    // Clearing frmText lets code that checks it, such as the match pane's colour lookup, fall back
    // to yellow once the windows are gone.
    frmMain = nullptr;
    frmText = nullptr;
    frmAbout = nullptr;
}
