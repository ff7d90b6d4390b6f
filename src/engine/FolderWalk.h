#pragma once
// The folder tree walk: a folder and its sub-folders, depth first, down to a separator limit.

#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <string>

namespace sorvane {

// Appends `folder` and then, depth first in the platform's enumeration order, every sub-folder
// path ("folder" + "/" + name) to `list`. `limit` counts "/" over the whole path: a sub-folder whose
// path holds exactly `limit` separators ends the listing of its parent (0 or less: no limit).
// Links to folders are walked, except those leading back to the folder they stand in or above it.
// Before each directory entry it calls hooks.pump() and returns when hooks.stopRequested().
// Returns 1 plus the number of direct sub-folders taken.
int ListFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks);

} // namespace sorvane
