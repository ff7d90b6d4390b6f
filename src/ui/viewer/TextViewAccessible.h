#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive tools (and the window tests) read of rveInfo: Qt's text interface over the
// whole document, its caret and selection, and the highlight colour of each character as the
// attribute "background-color:rgb(r,g,b);".

namespace sorvane::ui {

// Registers the interface with Qt's accessibility; safe to call more than once.
void InstallTextViewAccessibility();

} // namespace sorvane::ui
