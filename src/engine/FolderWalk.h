#pragma once
// The folder tree walk: a folder and its sub-folders, depth first, down to a separator limit.

#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <cstddef>
#include <string>

namespace sorvane {

namespace platform {
class FolderListing;
}

// Appends `folder` and then, depth first in the platform's enumeration order, every sub-folder
// path ("folder" + "/" + name) to `list`. `limit` counts "/" over the whole path: a sub-folder
// whose path holds exactly `limit` separators ends the listing of its parent (0 or less: no limit).
// Links to folders are walked, except those leading back to the folder they stand in or above it.
// Before each directory entry it returns when hooks.stopRequested().
// Returns 1 plus the number of direct sub-folders taken.
int ListFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks);

// Sees each folder's entries while the walk holds the folder open.
struct FolderVisitor {
    virtual ~FolderVisitor() = default;
    // `folderIndex` is the folder's place in the walk's list. The listing is open: sizes may be
    // asked for. Called once per folder that could be listed, in list order, before the walk
    // looks at the folder's entries.
    virtual void FolderListed(std::size_t folderIndex, platform::FolderListing& listing) = 0;
};

// ListFolders, showing each listed folder to `visitor` (may be null). Lets std::bad_alloc through,
// with nothing left open.
int WalkFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks,
                FolderVisitor* visitor);

} // namespace sorvane
