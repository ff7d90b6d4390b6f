#include "engine/FolderWalk.h"

#include "engine/MemoryFailure.h"
#include "platform/FolderListing.h"

#include <deque>
#include <new>
#include <unistd.h>
#include <unordered_map>

namespace sorvane {
namespace {

// A folder whose entries the walk is going through. The frames in use stand for the folders from
// the first one down to the current one, so the walk never recurses on the machine stack.
struct Frame {
    platform::FolderListing listing; // read whole and closed before the walk goes deeper
    std::size_t listIndex = 0;       // where the folder's path is in the list
    std::size_t next = 0;            // the next entry to examine
    int subSeparators = 0;           // the "/" count of every sub-folder path
};

// The descriptor of the folder listed last, while that folder is the current one: its first
// sub-folder opens relative to it instead of through the whole path again, which keeps a deep
// chain of folders linear. At most this one descriptor is held, whatever the depth.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() { Drop(); }
    int fd() const { return fd_; }
    void Hold(int fd) {
        Drop();
        fd_ = fd;
    }
    void Drop() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Offers paths to the caller's list as AddUniqueText does, without its scan of the whole list:
// the paths of one walk are distinct by construction (a name is never empty and holds no "/"),
// so only texts the list held before the walk can repeat.
class FolderList {
public:
    explicit FolderList(TextList& list) : list_(list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            earlier_.emplace(list[i], i);
    }
    // The path's place in the list, appended unless it was there before.
    std::size_t Offer(const std::string& path) {
        if (!earlier_.empty()) {
            auto found = earlier_.find(path);
            if (found != earlier_.end())
                return found->second;
        }
        list_.push_back(path);
        return list_.size() - 1;
    }

private:
    TextList& list_;
    std::unordered_map<std::string, std::size_t> earlier_;
};

} // namespace

int WalkFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks,
                FolderVisitor* visitor) {
    FolderList folders(list);
    std::deque<Frame> frames; // grows at the end only, so frames never move
    std::size_t depth = 0;    // frames in use
    HeldFolder held;
    std::string childPath;

    // Lists list[listIndex] as the new current folder. `name` is its name inside the current
    // folder, or null for the first folder.
    auto enter = [&](std::size_t listIndex, const char* name, int separators) {
        if (frames.size() == depth)
            frames.emplace_back();
        Frame& frame = frames[depth];
        frame.listIndex = listIndex;
        frame.next = 0;
        frame.subSeparators = separators + 1;
        bool listed = held.fd() >= 0 && name ? frame.listing.ReadAt(held.fd(), name)
                                             : frame.listing.Read(list[listIndex]);
        held.Drop();
        ++depth;
        if (!listed)
            return; // no entries: the folder stays in the list without sub-folders
        if (visitor)
            visitor->FolderListed(listIndex, frame.listing);
        held.Hold(frame.listing.ReleaseDescriptor());
    };
    // A link that leads to the current folder or one above it would never end.
    auto leadsBack = [&](const platform::FolderId& target) {
        for (std::size_t i = 0; i < depth; ++i)
            if (frames[i].listing.id() == target)
                return true;
        return false;
    };

    int taken = 1;
    enter(folders.Offer(folder), nullptr, CountSeparators(folder));
    while (depth > 0) {
        Frame& frame = frames[depth - 1];
        const auto& entries = frame.listing.entries();
        if (frame.next >= entries.size()) {
            held.Drop(); // it can only belong to the folder being left
            --depth;
            continue;
        }
        const platform::FolderEntry& entry = entries[frame.next++];
        if (hooks.stopRequested())
            return taken;
        if (!entry.isFolder)
            continue;
        if (limit > 0 && frame.subSeparators == limit) {
            // Every sub-folder here has this count: the listing ends at the first one.
            frame.next = entries.size();
            continue;
        }
        if (entry.hasTarget && leadsBack(entry.target))
            continue;
        childPath.assign(list[frame.listIndex]);
        childPath += '/';
        childPath += frame.listing.name(entry);
        std::size_t childIndex = folders.Offer(childPath);
        if (depth == 1)
            ++taken;
        enter(childIndex, frame.listing.cName(entry), frame.subSeparators);
    }
    return taken;
}

int ListFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks) {
    try {
        return WalkFolders(folder, limit, list, hooks, nullptr);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
}

} // namespace sorvane
