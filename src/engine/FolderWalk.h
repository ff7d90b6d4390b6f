#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree walk: a folder and its sub-folders, depth first, down to a separator limit, each
// folder (device and inode) once, however many paths lead to it.

#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane {

namespace platform {
class FolderListing;
}

// Appends `folder` and then, depth first in the platform's enumeration order, every sub-folder
// path ("folder" + "/" + name) to `list`. `limit` counts "/" over the whole path: a sub-folder
// whose path holds exactly `limit` separators ends the listing of its parent (0 or less: no limit).
//
// Each folder is walked once: the real folders first; each link to a folder is kept, in the order
// met, until they are all walked. Then the links are followed in that order, each only into a
// folder that no path before it reached (and never into the folders above `folder`), and the
// folders below one are walked the same way, their links joining the end of the queue. So a
// folder inside the tree is listed under its real path, a link to a folder outside it under the
// link's path, a link back up adds nothing, and no walk multiplies paths. A folder that was
// walked before is not listed again; a folder that cannot be listed stays in the list without
// sub-folders and is reported to hooks.unreadable() (a folder read only in part too).
// Before each directory entry it returns when hooks.stopRequested().
// Returns 1 plus the number of direct sub-folders taken.
int ListFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks);

// The `limit` for ListFolders that takes `depth` levels below `root` (1 = the root alone), as
// separators of `root` plus `depth`, held at the largest int where that sum would not fit; 0 (no
// limit) for a depth of 0 or less.
int SeparatorLimit(const std::string& root, int depth);

// How a walk goes. Filters that leave folders out are its visitor's (FolderVisitor::EnterFolder).
struct WalkOptions {
    // The `limit` of ListFolders: the "/" count of a sub-folder path that ends its parent's
    // listing (SeparatorLimit); 0: no limit.
    int separatorLimit = 0;
    // The visitor may refuse folders (EnterFolder). A link is then followed only when the visitor
    // would enter each folder between the walk's first folder and the real folder the link leads
    // to, so no link leads into a folder left out; this costs a look at the real path of each
    // followed link.
    bool visitorSkips = false;
};

// Steers the walk and sees each folder's entries while the walk holds the folder open.
struct FolderVisitor {
    virtual ~FolderVisitor() = default;
    // Asked before the walk enters the sub-folder `name` (a folder, or a link to one, below the
    // walk's first folder, which is always entered): false leaves it and everything below it out.
    virtual bool EnterFolder(std::string_view name) {
        (void)name;
        return true;
    }
    // `folderIndex` is the folder's place in the walk's list. The listing is open: sizes may be
    // asked for. Called once per folder that could be listed, in list order, before the walk
    // looks at the folder's entries.
    virtual void FolderListed(std::size_t folderIndex, platform::FolderListing& listing) = 0;
};

// ListFolders with `options`, showing each listed folder to `visitor` (may be null) and leaving
// out the folders it refuses. Lets std::bad_alloc through, with nothing left open.
int WalkFolders(const std::string& folder, const WalkOptions& options, TextList& list,
                SearchHooks& hooks, FolderVisitor* visitor);

} // namespace sorvane
