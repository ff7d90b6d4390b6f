#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The program's three windows, created once by the entry point in this order and alive until it
// ends. Tests create them the same way with CreateForms().

class TfrmMain;
class TfrmText;
class TfrmAbout;

extern TfrmMain* frmMain;
extern TfrmText* frmText;
extern TfrmAbout* frmAbout;

// Creates frmMain, frmText and frmAbout, in that order (the main window reads its history and
// version, the About dialog takes the version from the main window).
void CreateForms();
// Destroys the three windows and clears the pointers.
void DestroyForms();
