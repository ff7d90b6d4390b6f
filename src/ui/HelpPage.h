#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Which help page the help button opens: the copy installed with the program, else the build
// tree's copy, else the web address.

#include <QString>
#include <QUrl>

// Where `cmake --install` and the package put the page for a program installed as
// <prefix>/bin/sorvane: <prefix>/share/doc/sorvane/help.html, from the executable's folder.
//   "/usr/bin" -> "/usr/share/doc/sorvane/help.html"
QString InstalledHelpPage(const QString& executableFolder);

// The first of `installedPage` and `buildTreePage` that is a file (links followed), as a file
// URL; kHelpPageUrl when neither is. An empty text names no file.
QUrl HelpPageUrl(const QString& installedPage, const QString& buildTreePage);

// HelpPageUrl for the running program and the copy this build made in its build tree.
QUrl HelpPageUrl();
