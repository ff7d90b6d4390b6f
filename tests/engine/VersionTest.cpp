/*
 * Checks that four 16-bit version numbers are written as dotted decimal text, and that
 * ReadFileVersion finds them only in a well-formed section of an ELF file. BuildElf assembles a
 * small ELF image in memory from an ElfLayout, in either word size and byte order. Each
 * ReadFileVersionTest row changes one detail of that image (count, name, type, offsets, length),
 * so only exact layouts yield a version. A failed read must leave the caller's array as it was,
 * which the rows check with preset nines. Other cases point the reader at paths that hold no such
 * ELF file, and at the built program.
 */
#include "platform/Version.h"

#include "TempTree.h"

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using namespace sorvane::platform;

namespace {

// One row: the suffix for the generated test name, the numbers given, and the text they must
// produce.
struct FormatCase {
    const char* name;
    uint16_t numbers[4];
    const char* text;
};

class FormatFileVersionTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatFileVersionTest, JoinsFourDecimalNumbersWithPoints) {
    EXPECT_EQ(FormatFileVersion(GetParam().numbers), GetParam().text);
}

// The lambda turns each row's name into the test name suffix, so names must stay unique and be
// made of letters, digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Rows, FormatFileVersionTest,
                         testing::Values(FormatCase{"Small", {2, 0, 0, 7}, "2.0.0.7"},
                                         FormatCase{
                                             "SeveralDigits", {10, 0, 12, 300}, "10.0.12.300"},
                                         FormatCase{"LargestPart", {65535, 0, 0, 1}, "65535.0.0.1"},
                                         FormatCase{"AllZero", {0, 0, 0, 0}, "0.0.0.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A minimal ELF file: the null section, the section-name table and one more section.
struct ElfLayout {
    bool is64 = true;
    bool bigEndian = false;
    // The default is the exact name the reader looks for; the LongerName and ShorterName rows add
    // or drop one character.
    std::string sectionName = SORVANE_FILE_VERSION_SECTION;
    // Each number becomes two bytes of section data in the file's byte order; the rows expect a
    // version only from four numbers, that is eight bytes.
    std::vector<uint16_t> numbers;
    // SHT_NOBITS marks a section that occupies no bytes in the file, which the SectionWithoutData
    // row relies on.
    uint32_t sectionType = SHT_PROGBITS;
    bool extendedNumbering = false; // section count and name-table index kept in section 0
    bool dataPastEnd = false;       // the section claims data beyond the end of the file
    std::size_t cutBytes = 0;       // bytes taken off the end (the section table lies last)
};

// Writes `value` into `field` in the chosen byte order.
template <typename T> void Store(T& field, uint64_t value, bool bigEndian) {
    // Byte i of the value, counted from the least significant, goes to position i, or to the
    // mirrored position for big endian; bits beyond sizeof(T) bytes are dropped. For a uint16_t of
    // 300 (0x012C) stored big endian, 0x2C lands at p[1] and 0x01 at p[0].
    auto* p = reinterpret_cast<unsigned char*>(&field);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[bigEndian ? sizeof(T) - 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

template <typename Ehdr, typename Shdr> std::string BuildElf(const ElfLayout& layout) {
    const bool big = layout.bigEndian;
    // The name table holds the empty name at offset 0, ".shstrtab" at offset 1 and the tested name
    // at offset 11 (1 + 9 characters + 1 terminator). The length 11 is given explicitly because
    // the literal holds NULs that would otherwise end it.
    const std::string names = std::string("\0.shstrtab\0", 11) + layout.sectionName + '\0';
    std::string data;
    for (uint16_t n : layout.numbers) {
        uint16_t stored;
        Store(stored, n, big);
        data.append(reinterpret_cast<const char*>(&stored), sizeof stored);
    }
    const std::size_t namesAt = sizeof(Ehdr);
    const std::size_t dataAt = namesAt + names.size();
    // The header, name table and data follow one another, and the section table starts at the next
    // multiple of 8. With a 64-byte header, a 20-byte name table and 8 bytes of data, the data
    // starts at 84 and ends at 92, so the table lands at 96.
    const std::size_t tableAt = (dataAt + data.size() + 7) & ~std::size_t{7};

    // Zero-initialised, so the entry point, program header fields and flags all stay 0.
    Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = layout.is64 ? ELFCLASS64 : ELFCLASS32;
    eh.e_ident[EI_DATA] = big ? ELFDATA2MSB : ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    Store(eh.e_type, ET_EXEC, big);
    Store(eh.e_version, EV_CURRENT, big);
    Store(eh.e_shoff, tableAt, big);
    Store(eh.e_ehsize, sizeof(Ehdr), big);
    Store(eh.e_shentsize, sizeof(Shdr), big);
    // With extended numbering the header gives 0 sections and SHN_XINDEX for the name table. By
    // the ELF rules this sends the reader to section 0's sh_size and sh_link for the real count
    // and index.
    Store(eh.e_shnum, layout.extendedNumbering ? 0 : 3, big);
    Store(eh.e_shstrndx, layout.extendedNumbering ? SHN_XINDEX : 1, big);

    // Section 0 stays all zero, as the required null section, unless it carries the extended count
    // and index.
    Shdr sh[3]{};
    if (layout.extendedNumbering) {
        Store(sh[0].sh_size, 3, big);
        Store(sh[0].sh_link, 1, big);
    }
    Store(sh[1].sh_name, 1, big);
    Store(sh[1].sh_type, SHT_STRTAB, big);
    Store(sh[1].sh_offset, namesAt, big);
    Store(sh[1].sh_size, names.size(), big);
    // 11 is the tested name's offset in the name table built above.
    Store(sh[2].sh_name, 11, big);
    Store(sh[2].sh_type, layout.sectionType, big);
    // With dataPastEnd the offset points at the file's end, so every claimed data byte lies
    // outside the file.
    Store(sh[2].sh_offset, layout.dataPastEnd ? tableAt + sizeof sh : dataAt, big);
    Store(sh[2].sh_size, data.size(), big);

    // The file ends exactly after the section table; the padding before the table stays zero.
    std::string file(tableAt + sizeof sh, '\0');
    std::memcpy(&file[0], &eh, sizeof eh);
    std::memcpy(&file[namesAt], names.data(), names.size());
    std::memcpy(&file[dataAt], data.data(), data.size());
    std::memcpy(&file[tableAt], sh, sizeof sh);
    // The cut bytes come off the end, which is the section table; the 10 used by
    // SectionTableCutOff cut into its last entry.
    file.resize(file.size() - layout.cutBytes);
    return file;
}

// Chooses the 32- or 64-bit header types from is64; the layout arithmetic is shared by both.
std::string BuildElf(const ElfLayout& layout) {
    return layout.is64 ? BuildElf<Elf64_Ehdr, Elf64_Shdr>(layout)
                     : BuildElf<Elf32_Ehdr, Elf32_Shdr>(layout);
}

struct ElfCase {
    const char* name;
    ElfLayout layout;
    const char* expected; // nullptr: no version
};

// A default layout with the given numbers, word size and byte order; every other field keeps its
// default.
ElfLayout With(std::vector<uint16_t> numbers, bool is64 = true, bool bigEndian = false) {
    ElfLayout layout;
    layout.numbers = std::move(numbers);
    layout.is64 = is64;
    layout.bigEndian = bigEndian;
    return layout;
}

// Takes the layout by value, lets the lambda change one field, and returns the copy, so a row can
// state its single difference inline.
template <typename Change> ElfLayout Changed(ElfLayout layout, Change change) {
    change(layout);
    return layout;
}

class ReadFileVersionTest : public testing::TestWithParam<ElfCase> {};

TEST_P(ReadFileVersionTest, FindsTheVersionSectionOnly) {
    const ElfCase& c = GetParam();
    TempTree tree;
    const std::string path = tree.file("program", BuildElf(c.layout));
    // Preset to nines, so a failing read can be seen to have written nothing.
    uint16_t v[4] = {9, 9, 9, 9};
    const bool found = ReadFileVersion(path, v);
    if (c.expected) {
        ASSERT_TRUE(found);
        EXPECT_EQ(FormatFileVersion(v), c.expected);
    } else {
        EXPECT_FALSE(found);
        EXPECT_EQ(FormatFileVersion(v), "9.9.9.9") << "numbers must stay untouched";
    }
}

// The first five rows must read back their numbers; each later row alters one thing and must give
// no version.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadFileVersionTest,
    testing::Values(
        ElfCase{"Elf64LittleEndian", With({2, 0, 0, 7}), "2.0.0.7"},
        ElfCase{"Elf32BigEndian", With({10, 0, 12, 300}, false, true), "10.0.12.300"},
        ElfCase{"Elf64BigEndian", With({65535, 0, 0, 1}, true, true), "65535.0.0.1"},
        ElfCase{"Elf32LittleEndian", With({1, 2, 3, 4}, false, false), "1.2.3.4"},
        ElfCase{"CountInSectionZero",
                Changed(With({3, 1, 4, 1}), [](ElfLayout& s) { s.extendedNumbering = true; }),
                "3.1.4.1"},
        ElfCase{"ThreeNumbersOnly", With({1, 2, 3}), nullptr},
        ElfCase{"FiveNumbers", With({1, 2, 3, 4, 5}), nullptr},
        ElfCase{"SectionWithoutData",
                Changed(With({1, 2, 3, 4}), [](ElfLayout& s) { s.sectionType = SHT_NOBITS; }),
                nullptr},
        ElfCase{"LongerName",
                Changed(With({1, 2, 3, 4}),
                        [](ElfLayout& s) { s.sectionName = SORVANE_FILE_VERSION_SECTION "s"; }),
                nullptr},
        ElfCase{"ShorterName",
                Changed(With({1, 2, 3, 4}), [](ElfLayout& s) { s.sectionName.pop_back(); }), nullptr},
        ElfCase{"SectionTableCutOff",
                Changed(With({1, 2, 3, 4}), [](ElfLayout& s) { s.cutBytes = 10; }), nullptr},
        ElfCase{"DataBeyondEndOfFile",
                Changed(With({1, 2, 3, 4}), [](ElfLayout& s) { s.dataPastEnd = true; }), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Each path gives no version: a text file whose first four bytes are the ELF magic followed by
// plain text, an empty file, a missing path, a folder, a FIFO nobody writes to (opening it must
// not wait), and this test program.
TEST(ReadFileVersionFailures, FilesWithoutTheSectionGiveNothing) {
    TempTree tree;
    struct Row {
        const char* name;
        std::string path;
    } rows[] = {
        {"TextFile", tree.file("notes.txt", "\x7f"
                                            "ELF is not enough\n")},
        {"EmptyFile", tree.file("empty")},
        {"Missing", tree.path("missing")},
        {"Folder", tree.dir("folder")},
        {"FifoWithoutWriter", tree.fifo("pipe")}, // must not block
        // A test executable links the reader but is not built with a version.
        {"ThisTestExecutable", kRunningExecutable},
    };
    for (const Row& row : rows) {
        uint16_t v[4] = {};
        EXPECT_FALSE(ReadFileVersion(row.path, v)) << row.name;
    }
}

// SORVANE_EXECUTABLE and SORVANE_EXPECTED_VERSION come from the build; the test is skipped when
// the program was not configured or not built.
TEST(ReadFileVersionFromProgram, BuiltProgramCarriesTheProjectVersion) {
#ifdef SORVANE_EXECUTABLE
    if (!std::filesystem::exists(SORVANE_EXECUTABLE))
        GTEST_SKIP() << SORVANE_EXECUTABLE << " is not built";
    uint16_t v[4] = {};
    ASSERT_TRUE(ReadFileVersion(SORVANE_EXECUTABLE, v));
    EXPECT_EQ(FormatFileVersion(v), SORVANE_EXPECTED_VERSION);
#else
    GTEST_SKIP() << "configured without the program";
#endif
}

} // namespace
