// SPDX-License-Identifier: GPL-3.0-or-later
// The folder history of the main window: read into pathList and cmbPath at start, written back
// when the window closes.

#include "ui/Main.h"

#include "platform/HistoryFile.h"
#include "ui/HistoryItemModel.h"

#include <QByteArray>
#include <QComboBox>
#include <string_view>
#include <unordered_set>

void TfrmMain::LoadPathHistory() {
    sorvane::platform::HistoryLines lines = sorvane::platform::ReadHistoryFile(
        sorvane::platform::HistoryPlace{iniFileName, oldIniFileName});
    if (lines.empty())
        return;
    cmbPath->clear();

    // Same outcome as AddUniqueText line by line, without scanning the list for every line of a
    // long history.
    std::unordered_set<std::string_view> known(pathList.begin(), pathList.end());
    std::vector<std::string_view> taken;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (known.insert(lines[i]).second)
            taken.push_back(lines[i]);
    }
    pathList.reserve(pathList.size() + taken.size());
    for (std::string_view line : taken)
        pathList.emplace_back(line);

    // Every line becomes an item, repeats included; the item keeps the true bytes, since the
    // display text of a name that is not valid UTF-8 cannot give them back.
    historyItems->append(std::move(lines));
    cmbPath->setCurrentIndex(cmbPath->count() - 1);
}

void TfrmMain::SavePathHistory() {
    // A history that cannot be written is lost for this run; closing must not fail over it.
    if (!iniFileName.empty())
        (void)sorvane::platform::WriteHistoryLines(iniFileName, pathList);
}
