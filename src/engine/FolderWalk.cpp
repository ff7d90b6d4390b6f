// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FolderWalk.h"

#include "engine/MemoryFailure.h"
#include "platform/FolderListing.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <new>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace sorvane {
namespace {

using platform::FolderId;

// Entries a frame's listing keeps room for after its folder is done: enough for most folders, so
// listings seldom allocate.
constexpr std::size_t kKeptEntries = 1024;

// A folder whose entries the walk is going through. The frames in use stand for the folders from
// the first one down to the current one, so the walk never recurses on the machine stack.
struct Frame {
    platform::FolderListing listing; // read whole and closed before the walk goes deeper
    std::size_t listIndex = 0;       // where the folder's path is in the list
    std::size_t next = 0;            // the next entry to examine
    int subSeparators = 0;           // the "/" count of every sub-folder path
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

// The identities of the folders walked so far: open addressing over the 16-byte identities, a
// power of two in size and at most 3/4 full, so a folder costs 21 to 43 bytes here. The zero
// identity marks a free slot; a folder whose identity could not be taken has it and is never held.
class FolderSet {
public:
    bool Contains(const FolderId& id) const {
        return !slots_.empty() && !IsFree(id) && slots_[SlotOf(id)] == id;
    }
    // False when `id` was there already.
    bool Insert(const FolderId& id) {
        if (IsFree(id))
            return true;
        if ((count_ + 1) * 4 > slots_.size() * 3)
            Grow();
        FolderId& slot = slots_[SlotOf(id)];
        if (slot == id)
            return false;
        slot = id;
        ++count_;
        return true;
    }

private:
    static bool IsFree(const FolderId& id) { return id.dev == 0 && id.ino == 0; }
    // Where `id` is, or the free slot where it would go.
    std::size_t SlotOf(const FolderId& id) const {
        std::uint64_t h = id.ino * 0x9E3779B97F4A7C15ull ^ id.dev;
        h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (!IsFree(slots_[i]) && !(slots_[i] == id))
            i = (i + 1) & mask;
        return i;
    }
    void Grow() {
        std::vector<FolderId> old(std::max<std::size_t>(slots_.size() * 2, 256));
        old.swap(slots_);
        for (const FolderId& id : old)
            if (!IsFree(id))
                slots_[SlotOf(id)] = id;
    }

    std::vector<FolderId> slots_;
    std::size_t count_ = 0;
};

// A link to a folder, met during the walk and followed after the real folders.
struct Link {
    std::size_t parent = 0;    // the list index of the folder it stands in
    std::size_t nameStart = 0; // into the walk's name arena
    FolderId target;           // where it led when met
    std::uint32_t nameSize = 0;
    int separators = 0; // the "/" count of its path
};

class Walker {
public:
    Walker(TextList& list, const WalkOptions& options, SearchHooks& hooks, FolderVisitor* visitor)
        : list_(list), folders_(list), limit_(options.separatorLimit), hooks_(hooks),
          visitor_(visitor), checkLinks_(visitor && options.visitorSkips) {}

    int Run(const std::string& root) {
        if (Enter(root, nullptr, CountSeparators(root)) == Outcome::Entered) {
            // A link up to one of these would only lead back into the tree.
            for (const FolderId& id : platform::FoldersAbove(held_.get()))
                walked_.Insert(id);
            if (checkLinks_)
                rootPath_ = platform::RealFolderPath(held_.get());
        }
        rootIndex_ = entered_;
        if (!WalkDown())
            return taken_;
        // Links met below a folder that a link led to join the end of the queue.
        for (std::size_t next = 0; next < links_.size(); ++next) {
            if (hooks_.stopRequested())
                return taken_;
            const Link link = links_[next];
            if (walked_.Contains(link.target))
                continue; // a path before it reached the folder
            path_.assign(list_[link.parent])
                .append(1, '/')
                .append(names_, link.nameStart, link.nameSize);
            const Outcome outcome = Enter(path_, nullptr, link.separators, true);
            if (outcome == Outcome::Unlistable)
                walked_.Insert(link.target); // listed once, even if other links lead to it
            if (outcome != Outcome::WalkedBefore && link.parent == rootIndex_)
                CountTaken();
            if (!WalkDown())
                return taken_;
        }
        return taken_;
    }

private:
    enum class Outcome { Entered, Unlistable, WalkedBefore };

    // Opens the folder at `path` (by `name` inside the held folder when one is held and `name` is
    // given) with `separators` "/" in its path. Unless it was walked before (or, `viaLink`, lies
    // in a folder the visitor refuses), puts `path` in the list (its index in entered_) and makes
    // the folder the current one, or reports it when it cannot be listed.
    Outcome Enter(const std::string& path, const char* name, int separators, bool viaLink = false) {
        if (frames_.size() == depth_)
            frames_.emplace_back();
        Frame& frame = frames_[depth_];
        const bool opened = held_.get() >= 0 && name ? frame.listing.OpenAt(held_.get(), name)
                                                     : frame.listing.Open(path);
        held_.reset();
        if (!opened) {
            entered_ = folders_.Offer(path);
            hooks_.unreadable(list_[entered_], frame.listing.error());
            return Outcome::Unlistable;
        }
        // A refused folder counts as walked: every later link to it is refused too.
        if (!walked_.Insert(frame.listing.id()) ||
            (viaLink && checkLinks_ && !VisitorEntersAll(frame.listing.descriptor()))) {
            frame.listing.Close();
            return Outcome::WalkedBefore;
        }
        entered_ = folders_.Offer(path);
        frame.listing.ReadEntries();
        if (frame.listing.error() != 0)
            hooks_.unreadable(list_[entered_], frame.listing.error());
        frame.listIndex = entered_;
        frame.next = 0;
        frame.subSeparators = separators + 1;
        ++depth_;
        if (visitor_)
            visitor_->FolderListed(entered_, frame.listing);
        held_.reset(frame.listing.ReleaseDescriptor());
        return Outcome::Entered;
    }

    // Goes through the current folder and its real sub-folders, depth first, to the end of the
    // first one, keeping the links to folders for later. False when a stop was asked for.
    bool WalkDown() {
        while (depth_ > 0) {
            Frame& frame = frames_[depth_ - 1];
            const auto& entries = frame.listing.entries();
            if (frame.next >= entries.size()) {
                held_.reset(); // it can only belong to the folder being left
                // A large folder's entries are not kept for the next folder at this depth: the
                // walk holds the entries of the folders it is in, not of the largest it saw.
                if (entries.capacity() > kKeptEntries)
                    frame.listing.Release();
                --depth_;
                continue;
            }
            const platform::FolderEntry& entry = entries[frame.next++];
            if (hooks_.stopRequested())
                return false;
            if (!entry.isFolder)
                continue;
            if (limit_ > 0 && frame.subSeparators == limit_) {
                // Every sub-folder here has this count: the listing ends at the first one.
                frame.next = entries.size();
                continue;
            }
            if (visitor_ && !visitor_->EnterFolder(frame.listing.name(entry)))
                continue;
            if (entry.type != platform::EntryType::Folder) {
                if (!walked_.Contains(entry.target))
                    KeepLink(frame, entry);
                continue;
            }
            path_.assign(list_[frame.listIndex]).append(1, '/').append(frame.listing.name(entry));
            const bool fromRoot = frame.listIndex == rootIndex_;
            // `frame` stays valid: the frames are a deque that only grows at its end.
            if (Enter(path_, frame.listing.cName(entry), frame.subSeparators) !=
                    Outcome::WalkedBefore &&
                fromRoot)
                CountTaken();
        }
        return true;
    }

    // True when the visitor enters every folder on the real path of the folder open at `fd` below
    // the walk's first folder (none when it lies outside it: the link's own name was asked).
    bool VisitorEntersAll(int fd) {
        if (rootPath_.empty())
            return true;
        const std::string real = platform::RealFolderPath(fd);
        const std::size_t start = rootPath_ == "/" ? 1 : rootPath_.size() + 1;
        if (real.size() < start || real.compare(0, rootPath_.size(), rootPath_) != 0 ||
            (rootPath_ != "/" && real[rootPath_.size()] != '/'))
            return true;
        std::string_view rest = std::string_view(real).substr(start);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            if (!visitor_->EnterFolder(rest.substr(0, slash)))
                return false;
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        return true;
    }

    void KeepLink(const Frame& frame, const platform::FolderEntry& entry) {
        Link link;
        link.parent = frame.listIndex;
        link.nameStart = names_.size();
        link.nameSize = entry.nameSize;
        link.target = entry.target;
        link.separators = frame.subSeparators;
        names_.append(frame.listing.name(entry));
        links_.push_back(link);
    }

    void CountTaken() {
        if (taken_ < INT_MAX)
            ++taken_;
    }

    TextList& list_;
    FolderList folders_;
    const int limit_;
    SearchHooks& hooks_;
    FolderVisitor* visitor_;
    const bool checkLinks_;
    std::string rootPath_; // the real path of the first folder, when links are checked

    std::deque<Frame> frames_; // grows at the end only, so frames never move
    std::size_t depth_ = 0;    // frames in use
    // The descriptor of the folder listed last, while that folder is the current one: its first
    // sub-folder opens relative to it instead of through the whole path again, which keeps a deep
    // chain of folders linear. At most this one descriptor is held, whatever the depth.
    platform::UniqueFd held_;
    FolderSet walked_;
    std::vector<Link> links_; // in the order met
    std::string names_;       // the names of links_, one after another
    std::string path_;
    std::size_t entered_ = 0;   // the list index Enter gave the last folder
    std::size_t rootIndex_ = 0; // the list index of the walk's first folder
    int taken_ = 1;
};

} // namespace

int WalkFolders(const std::string& folder, const WalkOptions& options, TextList& list,
                SearchHooks& hooks, FolderVisitor* visitor) {
    Walker walker(list, options, hooks, visitor);
    return walker.Run(folder);
}

int ListFolders(const std::string& folder, int limit, TextList& list, SearchHooks& hooks) {
    WalkOptions options;
    options.separatorLimit = limit;
    try {
        return WalkFolders(folder, options, list, hooks, nullptr);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
}

int SeparatorLimit(const std::string& root, int depth) {
    if (depth <= 0)
        return 0;
    const int separators = CountSeparators(root);
    return separators >= INT_MAX - depth ? INT_MAX : separators + depth;
}

} // namespace sorvane
