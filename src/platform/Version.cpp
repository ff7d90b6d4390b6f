/*
 * Reads a four-number file version from a named section of an ELF executable and formats it as
 * dotted text. ReadFileVersion opens the path, requires a regular file, and hands the descriptor
 * and size to an ElfReader. FindSection parses the ELF header, picking the 32- or 64-bit field
 * layout and the byte order from the identification bytes. It then reads the section header table
 * and the section name table, and returns the offset and size of the section whose name matches.
 * Every read goes through ReadRange, which rejects ranges outside the file or over 64 MiB, so a
 * damaged header cannot force a huge allocation.
 */
#include "platform/Version.h"

#include "platform/PathOpen.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvane::platform {
namespace {

// Four 16-bit values, 8 bytes: a section of any other size is not taken as a version.
constexpr std::size_t kVersionSize = 4 * sizeof(uint16_t);
// Section tables and name tables of real executables are a few kilobytes; a damaged header must
// not make us allocate gigabytes.
constexpr uint64_t kMaxTableBytes = 64u << 20;

// Where the fields this reader needs lie in the ELF header and in one section header.
struct ElfLayout {
    // Byte offsets into the ELF header or a section header, plus the widths of the fields whose
    // size differs between the 32- and 64-bit classes.
    std::size_t headerSize;
    std::size_t shoff, shoffWidth;
    std::size_t shentsize, shnum, shstrndx; // 16-bit fields
    std::size_t sectionHeaderSize;
    std::size_t name, type, link; // 32-bit fields
    // The width of sh_offset and sh_size: 4 bytes in the 32-bit layout, 8 in the 64-bit one.
    std::size_t offset, size, wordWidth;
};

constexpr ElfLayout kElf32 = {sizeof(Elf32_Ehdr),
                              offsetof(Elf32_Ehdr, e_shoff),
                              sizeof(Elf32_Off),
                              offsetof(Elf32_Ehdr, e_shentsize),
                              offsetof(Elf32_Ehdr, e_shnum),
                              offsetof(Elf32_Ehdr, e_shstrndx),
                              sizeof(Elf32_Shdr),
                              offsetof(Elf32_Shdr, sh_name),
                              offsetof(Elf32_Shdr, sh_type),
                              offsetof(Elf32_Shdr, sh_link),
                              offsetof(Elf32_Shdr, sh_offset),
                              offsetof(Elf32_Shdr, sh_size),
                              sizeof(Elf32_Word)};

constexpr ElfLayout kElf64 = {sizeof(Elf64_Ehdr),
                              offsetof(Elf64_Ehdr, e_shoff),
                              sizeof(Elf64_Off),
                              offsetof(Elf64_Ehdr, e_shentsize),
                              offsetof(Elf64_Ehdr, e_shnum),
                              offsetof(Elf64_Ehdr, e_shstrndx),
                              sizeof(Elf64_Shdr),
                              offsetof(Elf64_Shdr, sh_name),
                              offsetof(Elf64_Shdr, sh_type),
                              offsetof(Elf64_Shdr, sh_link),
                              offsetof(Elf64_Shdr, sh_offset),
                              offsetof(Elf64_Shdr, sh_size),
                              sizeof(Elf64_Xword)};

// An unsigned number of `width` bytes in the file's byte order.
uint64_t Decode(const unsigned char* p, std::size_t width, bool bigEndian) {
    // Builds the value most significant byte first, taking bytes from the front when big-endian
    // and from the back otherwise. Example, width 2, bytes 0x34 0x12 little-endian: p[1] gives
    // 0x12, then p[0] gives 0x1234.
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | p[bigEndian ? i : width - 1 - i];
    return value;
}

class ElfReader {
public:
    // FindSection must run first: it fills in the layout, byte order and table fields that
    // SectionAt and BigEndian() read. `fileSize` bounds every read.
    ElfReader(int fd, uint64_t fileSize) : fd(fd), fileSize(fileSize) {}

    // The file offset and size of the section called `wanted`, if the file has one with data.
    std::optional<std::pair<uint64_t, uint64_t>> FindSection(const char* wanted) {
        if (!ReadHeader())
            return std::nullopt;
        std::vector<unsigned char> table;
        // ReadHeader has already capped shnum * shentsize at 64 MiB, so this product cannot
        // overflow.
        if (!ReadRange(shoff, shnum * shentsize, table))
            return std::nullopt;
        Section names = SectionAt(table, shstrndx);
        std::vector<unsigned char> nameTable;
        // A SHT_NOBITS section has no bytes in the file, so its offset cannot be read as a name
        // table.
        if (names.type == SHT_NOBITS || !ReadRange(names.offset, names.size, nameTable))
            return std::nullopt;
        const std::size_t wantedLength = std::strlen(wanted);
        for (uint64_t i = 0; i < shnum; ++i) {
            Section s = SectionAt(table, i);
            // Names are offsets into the name table; one past its end is skipped rather than read.
            if (s.type == SHT_NOBITS || s.name >= nameTable.size())
                continue;
            const auto* name = nameTable.data() + s.name;
            const std::size_t room = nameTable.size() - s.name;
            // A match needs the wanted bytes followed by a terminating zero inside the table, so
            // ".x" does not match ".xy". `room > wantedLength` keeps name[wantedLength] in bounds.
            // The first matching section wins.
            if (room > wantedLength && name[wantedLength] == 0 &&
                std::memcmp(name, wanted, wantedLength) == 0)
                return std::make_pair(s.offset, s.size);
        }
        return std::nullopt;
    }

    bool BigEndian() const { return bigEndian; }

    // Reads `size` bytes at `offset` into `out`; false when they do not all lie inside the file.
    bool ReadRange(uint64_t offset, uint64_t size, std::vector<unsigned char>& out) {
        // The order of the tests avoids overflow: offset is checked against fileSize before
        // fileSize - offset is taken. Example: fileSize 1000, offset 900, size 200; 200 > 100, so
        // the range is refused.
        if (size > kMaxTableBytes || offset > fileSize || size > fileSize - offset)
            return false;
        out.resize(static_cast<std::size_t>(size));
        return ReadAt(offset, out.data(), out.size());
    }

private:
    struct Section {
        uint64_t name = 0, type = 0, link = 0, offset = 0, size = 0;
    };

    bool ReadHeader() {
        unsigned char ident[EI_NIDENT];
        if (!ReadAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
            return false;
        if (ident[EI_CLASS] == ELFCLASS32)
            layout = &kElf32;
        else if (ident[EI_CLASS] == ELFCLASS64)
            layout = &kElf64;
        else
            return false;
        // Only the two defined byte orders are accepted; any other value means the header cannot
        // be trusted.
        if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
            return false;
        bigEndian = ident[EI_DATA] == ELFDATA2MSB;

        std::vector<unsigned char> header;
        if (!ReadRange(0, layout->headerSize, header))
            return false;
        shoff = Decode(&header[layout->shoff], layout->shoffWidth, bigEndian);
        shentsize = Decode(&header[layout->shentsize], 2, bigEndian);
        shnum = Decode(&header[layout->shnum], 2, bigEndian);
        shstrndx = Decode(&header[layout->shstrndx], 2, bigEndian);
        // No section table (shoff 0), or entries smaller than the layout's section header, would
        // make SectionAt read past each entry.
        if (shoff == 0 || shentsize < layout->sectionHeaderSize)
            return false;

        // Files with very many sections keep the true count and name-table index in section 0.
        if (shnum == 0 || shstrndx == SHN_XINDEX) {
            std::vector<unsigned char> first;
            if (!ReadRange(shoff, shentsize, first))
                return false;
            // `first` holds exactly one entry, so index 0 is the only one SectionAt may read here.
            Section zero = SectionAt(first, 0);
            if (shnum == 0)
                shnum = zero.size;
            if (shstrndx == SHN_XINDEX)
                shstrndx = zero.link;
        }
        // Keeps the whole section table within the 64 MiB cap and the name-table index inside it.
        // With shentsize 64, for example, at most 1048576 sections pass.
        return shnum > 0 && shnum <= kMaxTableBytes / shentsize && shstrndx < shnum;
    }

    // No bounds check: callers pass index < shnum with a table of shnum * shentsize bytes, or
    // index 0 with one entry.
    Section SectionAt(const std::vector<unsigned char>& table, uint64_t index) const {
        const unsigned char* p = table.data() + index * shentsize;
        Section s;
        s.name = Decode(p + layout->name, 4, bigEndian);
        s.type = Decode(p + layout->type, 4, bigEndian);
        s.link = Decode(p + layout->link, 4, bigEndian);
        s.offset = Decode(p + layout->offset, layout->wordWidth, bigEndian);
        s.size = Decode(p + layout->size, layout->wordWidth, bigEndian);
        return s;
    }

    bool ReadAt(uint64_t offset, unsigned char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            // pread leaves the descriptor's offset alone. A short read continues from where it
            // stopped, an interrupted one is retried, and end of file (0) fails.
            ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd;
    uint64_t fileSize;
    const ElfLayout* layout = nullptr;
    bool bigEndian = false;
    uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
};

} // namespace

bool ReadFileVersion(const std::string& exePath, uint16_t out[4]) {
    // O_NONBLOCK keeps the open from waiting if the path names something other than a regular
    // file, which the fstat below then turns away unread.
    int fd = OpenPath(exePath, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool found = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ElfReader elf(fd, static_cast<uint64_t>(st.st_size));
        // Size: where the version information lies and how much of it there is.
        auto where = elf.FindSection(SORVANE_FILE_VERSION_SECTION);
        // Read it.
        std::vector<unsigned char> info;
        // `out` is written only after the section is found with exactly 8 bytes and all of them
        // are read, so on any failure it keeps its old values. The descriptor is closed on every
        // path below.
        if (where && where->second == kVersionSize &&
            elf.ReadRange(where->first, where->second, info)) {
            // Query the four numbers from it.
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<uint16_t>(Decode(&info[2 * i], 2, elf.BigEndian()));
            found = true;
        }
    }
    ::close(fd);
    return found;
}

std::string FormatFileVersion(const uint16_t v[4]) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(v[i]);
    }
    return text;
}

} // namespace sorvane::platform
