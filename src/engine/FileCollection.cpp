// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FileCollection.h"

#include "engine/FolderWalk.h"
#include "engine/MemoryFailure.h"
#include "engine/TextHelpers.h"
#include "engine/Wildcard.h"
#include "platform/FolderListing.h"
#include "platform/PathOpen.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <new>
#include <string_view>

namespace sorvane {
namespace {

// The list between a listener's BeginAppend() and EndAppend(), when there is a listener.
class Appending {
public:
    // The constructor calls BeginAppend at once, so any change made to the list while an Appending
    // is in scope lies between the two listener calls.
    Appending(CollectionListener* listener, const FileList& files)
        : listener_(listener), files_(files) {
        if (listener_)
            listener_->BeginAppend();
    }
    // EndAppend gets the list's size when the scope ends, so after a Truncate the listener hears
    // the shorter count.
    ~Appending() {
        if (listener_)
            listener_->EndAppend(files_.size());
    }
    Appending(const Appending&) = delete;
    Appending& operator=(const Appending&) = delete;

private:
    CollectionListener* listener_;
    const FileList& files_;
};

// Appends each listed folder's matching files to the list while the walk holds the folder open
// (its sizes are asked for then), so the list is the only copy of the names. Refuses the folders
// the exclude list names.
class CollectingVisitor final : public FolderVisitor {
public:
    CollectingVisitor(const TextList& patterns, const TextList& folders, FileList& files,
                      const CollectOptions& options)
        : matches_(patterns), folders_(folders), files_(files), filters_(options.filters),
          excluded_(SplitExcludeList(options.filters.exclude)),
          takeSizes_(options.sizes == FileSizes::Taken), bounded_(options.filters.bySizeOrTime()),
          listener_(options.listener) {}

    bool skipsFolders() const { return !excluded_.empty(); }

    bool EnterFolder(std::string_view name) override { return !Excluded(name); }

    // Filters this folder's file entries into candidates_, then hands them to the matcher in one
    // Append inside an Appending scope. The names are views into the listing, so they must be
    // copied into the list (AddFile does) before the walk moves on. A folder with no candidate
    // adds nothing, not even its path.
    void FolderListed(std::size_t folderIndex, platform::FolderListing& listing) override {
        // candidates_ lives across folders so its memory is reused; clear drops only the previous
        // folder's entries.
        candidates_.clear();
        for (const platform::FolderEntry& entry : listing.entries()) {
            // Sub-folders are never collected; whether the walk enters one is decided through
            // EnterFolder.
            if (entry.isFolder)
                continue;
            std::string_view name = listing.name(entry);
            if (!matches_.Matches(name) || Excluded(name))
                continue;
            std::int64_t size = kSizeNotTaken;
            // With a size or time bound, one status serves both the bounds and the size. A file
            // whose status cannot be taken is dropped, so it fails every bound.
            if (bounded_) {
                struct stat st {};
                if (!listing.StatusOf(entry, st) ||
                    !WithinBounds(filters_, st.st_size, ChangedAt(st)))
                    continue;
                if (takeSizes_)
                    size = static_cast<std::int64_t>(st.st_size);
            } else if (takeSizes_) {
                // Without a bound, the size is asked of the listing only when sizes are wanted;
                // otherwise it stays kSizeNotTaken.
                size = listing.SizeOf(entry);
            }
            candidates_.push_back({name, size, entry.type == platform::EntryType::File});
        }
        if (!candidates_.empty()) {
            const Appending appending(listener_, files_);
            // folderIndex is the walker's index into the same folders list given to WalkFolders,
            // so it names this folder's path.
            matches_.Append(files_, folders_[folderIndex], candidates_, listing.stamp());
        }
    }

private:
    // Joins st_mtim's seconds and nanoseconds: tv_sec 10 and tv_nsec 5 give 10000000005 ns after
    // the epoch.
    static FileTime ChangedAt(const struct stat& st) {
        return FileTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                        std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    }

    // Serves both folder names (EnterFolder) and file names; an empty exclude list lets everything
    // through.
    bool Excluded(std::string_view name) const {
        for (const std::string& pattern : excluded_)
            if (WildcardMatch(pattern, name))
                return true;
        return false;
    }

    FolderMatches matches_;
    const TextList& folders_;
    FileList& files_;
    const FileFilters& filters_;
    // Cleaned once here, so no name ever re-splits the exclude text.
    const TextList excluded_;
    const bool takeSizes_;
    const bool bounded_; // a size or time filter: each matching file's status is taken
    CollectionListener* listener_;
    std::vector<FolderMatches::Candidate> candidates_;
};

std::uint64_t HashName(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

std::int64_t Collect(const std::string& root, const CollectOptions& options, FileList& files,
                     SearchHooks& hooks) {
    TextList patterns;
    // With no pattern, neither the walk nor any change to `files` takes place.
    if (SplitList(options.patterns, patterns) == 0)
        return 0; // nothing can match: the walk would be wasted
    // Remembered so that a stop undoes only this call's appends and keeps files that were in the
    // list before.
    const std::size_t first = files.size();
    TextList folders;
    CollectingVisitor visitor(patterns, folders, files, options);
    WalkOptions walk;
    // The depth becomes an absolute count of "/": root "/a/b" with depth 1 gives 3, and the root's
    // sub-folders would have 3, so none is entered.
    walk.separatorLimit = SeparatorLimit(root, options.depth);
    walk.visitorSkips = visitor.skipsFolders();
    WalkFolders(root, walk, folders, hooks, &visitor);
    // A stop during the walk drops everything this call appended, inside an Appending so the
    // listener hears the new size.
    if (hooks.stopRequested()) {
        const Appending appending(options.listener, files);
        files.Truncate(first);
        return 0;
    }

    // The files are counted one by one, as the count is shown while it grows.
    std::int64_t count = 0;
    // A stop here keeps the first i files, of which count were reported, and returns that count.
    for (std::size_t i = first; i < files.size(); ++i) {
        if (hooks.stopRequested()) {
            const Appending appending(options.listener, files);
            files.Truncate(i);
            return count;
        }
        hooks.collected(++count);
    }
    return count;
}

} // namespace

bool FolderMatches::Matches(std::string_view name) const {
    for (const std::string& pattern : patterns_)
        if (WildcardMatch(pattern, name))
            return true;
    return false;
}

std::size_t FolderMatches::Append(FileList& files, std::string_view folderPath,
                                  const std::vector<Candidate>& candidates,
                                  const platform::FolderStamp& stamp) {
    // Open addressing over the candidates, at most half full, made anew for each folder.
    std::size_t slotCount = 16;
    while (slotCount < candidates.size() * 2)
        slotCount *= 2;
    // Zero marks a free slot, as slots hold candidate index + 1.
    slots_.assign(slotCount, 0);
    candidates_ = &candidates;

    files.AddFolder(folderPath, stamp);
    std::size_t appended = 0;
    // With one pattern, every candidate already matched it in Matches, so there is no second test,
    // only the check for repeats.
    if (patterns_.size() == 1) {
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (FirstTime(i)) {
                files.AddFile(candidates[i].name, candidates[i].size, candidates[i].regular);
                ++appended;
            }
        return appended;
    }
    // A name matching several patterns is offered once per pattern; FirstTime admits only the
    // first offer, so the name sits at its first pattern's place.
    for (const std::string& pattern : patterns_)
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (WildcardMatch(pattern, candidates[i].name) && FirstTime(i)) {
                files.AddFile(candidates[i].name, candidates[i].size, candidates[i].regular);
                ++appended;
            }
    return appended;
}

bool FolderMatches::FirstTime(std::size_t candidate) {
    const std::vector<Candidate>& candidates = *candidates_;
    const std::string_view name = candidates[candidate].name;
    const std::size_t mask = slots_.size() - 1;
    // Linear probing always ends, as the table is at most half full.
    for (std::size_t i = HashName(name) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == 0) {
            slots_[i] = static_cast<std::uint32_t>(candidate + 1);
            return true;
        }
        // Names compare byte for byte; an equal name means an earlier offer was appended.
        if (candidates[slots_[i] - 1].name == name)
            return false;
    }
}

std::int64_t CollectFiles(const std::string& root, const CollectOptions& options, FileList& files,
                          SearchHooks& hooks) {
    // Running out of memory ends the program through ExitOutOfMemory; other exceptions, such as
    // AddFile's length_error, pass to the caller.
    try {
        return Collect(root, options, files, hooks);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    // Any failure of StatPath gives 0 rather than an error.
    if (platform::StatPath(path, st, true) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace sorvane
