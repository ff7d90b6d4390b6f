#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of the window's additions (the documents check box, the filters, the window's size
// and the matching lines' pane), kept in settings.ini beside the folder history and never inside
// path.ini, whose format stays one folder per line.

#include <QSettings>
#include <QString>
#include <memory>
#include <string>

// settings.ini in the folder of `historyFile`; empty when `historyFile` is empty or has no folder.
QString SettingsFileBeside(const std::string& historyFile);

// The settings kept in SettingsFileBeside(historyFile), in INI form. With no such place the
// settings live in memory for this run only. Values are read as they were written; a missing or
// broken file gives the defaults.
std::unique_ptr<QSettings> OpenWindowSettings(const std::string& historyFile);
