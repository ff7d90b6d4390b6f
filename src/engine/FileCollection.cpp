#include "engine/FileCollection.h"

#include "engine/FolderWalk.h"
#include "engine/MemoryFailure.h"
#include "engine/TextHelpers.h"
#include "engine/Wildcard.h"
#include "platform/FolderListing.h"
#include "platform/PathOpen.h"

#include <functional>
#include <new>
#include <string_view>

namespace sorvane {
namespace {

// The file entries of the walk that match at least one pattern, folder by folder in list order,
// with their sizes taken while each folder is still open. Each folder is thus listed once for
// all patterns, and only matching names are kept, so memory follows the result, not the tree.
class MatchingEntries final : public FolderVisitor {
public:
    struct Entry {
        std::size_t folder = 0; // index into the walk's list
        std::size_t nameStart = 0;
        std::uint32_t nameSize = 0;
        std::int64_t size = 0;
    };

    MatchingEntries(const TextList& patterns, FileSizes sizes)
        : patterns_(patterns), takeSizes_(sizes == FileSizes::Taken) {}

    void FolderListed(std::size_t folderIndex, platform::FolderListing& listing) override {
        for (const platform::FolderEntry& entry : listing.entries()) {
            if (entry.isFolder)
                continue;
            std::string_view name = listing.name(entry);
            if (!MatchesAny(name))
                continue;
            const std::int64_t size = takeSizes_ ? listing.SizeOf(entry) : kSizeNotTaken;
            entries_.push_back({folderIndex, names_.size(), entry.nameSize, size});
            names_.append(name);
        }
    }

    const std::vector<Entry>& entries() const { return entries_; }
    std::string_view name(const Entry& entry) const {
        return std::string_view(names_).substr(entry.nameStart, entry.nameSize);
    }

private:
    bool MatchesAny(std::string_view name) const {
        for (const std::string& pattern : patterns_)
            if (WildcardMatch(pattern, name))
                return true;
        return false;
    }

    const TextList& patterns_;
    bool takeSizes_;
    std::vector<Entry> entries_;
    std::string names_;
};

std::int64_t Collect(const std::string& root, const std::string& patternText, int depth,
                     std::vector<FileFullInfo>& files, SearchHooks& hooks, FileSizes sizes) {
    TextList patterns;
    if (SplitList(patternText, patterns) == 0)
        return 0; // nothing can match: the walk would be wasted
    MatchingEntries found(patterns, sizes);
    TextList folders;
    WalkFolders(root, SeparatorLimit(root, depth), folders, hooks, &found);

    // The walk kept what each folder's listing showed; it is now gone through in the order a
    // listing per folder and pattern would give: pattern by pattern, entries in listing order.
    FileIndex index(files);
    std::int64_t count = 0;
    const auto& entries = found.entries();
    for (std::size_t start = 0; start < entries.size();) {
        std::size_t end = start;
        while (end < entries.size() && entries[end].folder == entries[start].folder)
            ++end;
        const std::string& folder = folders[entries[start].folder];
        for (const std::string& pattern : patterns) {
            for (std::size_t i = start; i < end; ++i) {
                std::string_view name = found.name(entries[i]);
                if (!WildcardMatch(pattern, name))
                    continue;
                hooks.pump();
                if (hooks.stopRequested())
                    return count;
                FileFullInfo record;
                record.fullPath.reserve(folder.size() + 1 + name.size());
                record.fullPath.append(folder).append(1, '/').append(name);
                record.fileSize = entries[i].size;
                if (index.AddUniqueFile(std::move(record)))
                    ++count;
                hooks.collected(count); // repeats too: the count shown is refreshed per entry
                hooks.pump();
            }
        }
        start = end;
    }
    return count;
}

} // namespace

std::int64_t CollectFiles(const std::string& root, const std::string& patternText, int depth,
                          std::vector<FileFullInfo>& files, SearchHooks& hooks, FileSizes sizes) {
    try {
        return Collect(root, patternText, depth, files, hooks, sizes);
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    if (platform::StatPath(path, st, true) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

FileIndex::FileIndex(std::vector<FileFullInfo>& files) : files_(files) {
    Grow();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if ((i + 1) * 2 > slots_.size())
            Grow();
        const std::string& path = files_[i].fullPath;
        std::uint64_t hash = std::hash<std::string_view>{}(path);
        std::size_t slot = FindSlot(hash, path);
        if (slots_[slot].index == 0)
            slots_[slot] = {hash, i + 1};
    }
}

bool FileIndex::AddUniqueFile(FileFullInfo record) {
    if ((files_.size() + 1) * 2 > slots_.size())
        Grow();
    std::uint64_t hash = std::hash<std::string_view>{}(record.fullPath);
    std::size_t slot = FindSlot(hash, record.fullPath);
    if (slots_[slot].index != 0)
        return false;
    files_.push_back(std::move(record));
    slots_[slot] = {hash, files_.size()};
    return true;
}

std::size_t FileIndex::FindSlot(std::uint64_t hash, const std::string& path) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i].index != 0) {
        if (slots_[i].hash == hash && files_[slots_[i].index - 1].fullPath == path)
            return i;
        i = (i + 1) & mask;
    }
    return i;
}

void FileIndex::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.index == 0)
            continue;
        std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
        while (slots_[i].index != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace sorvane
