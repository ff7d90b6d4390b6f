#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Shows a file in its folder with the desktop's file manager. Replaceable so tests can see what
// is shown.

#include <functional>
#include <string>

using FolderOpener = std::function<void(const std::string& filePath)>;

// The opener in use. By default it asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show the folder with the file selected, and opens
// the folder through the URL opener when no file manager answers.
FolderOpener& CurrentFolderOpener();
// Shows `filePath` (its bytes) in its folder.
void ShowInFolder(const std::string& filePath);
