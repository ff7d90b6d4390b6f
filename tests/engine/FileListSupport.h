#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Collected file lists as plain records, and lists made from paths, for the engine tests.

#include "engine/FileList.h"

#include <string>
#include <vector>

inline std::vector<sorvane::FileFullInfo> Records(const sorvane::FileList& files) {
    std::vector<sorvane::FileFullInfo> records;
    for (std::size_t i = 0; i < files.size(); ++i)
        records.push_back(files.record(i));
    return records;
}

inline sorvane::FileList ListOf(const std::vector<std::string>& paths) {
    sorvane::FileList files;
    for (const std::string& path : paths)
        files.AddPath(path, 0);
    return files;
}
