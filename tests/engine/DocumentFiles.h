/*
 * Builds small test documents as byte strings: a zip of uncompressed members, a .docx made of such
 * a zip, and a two-page PDF. Both builders note each piece's byte offset as they append it, then
 * write the index that points back at those offsets: the zip's central directory and end record,
 * and the PDF's cross-reference table and trailer.
 */
#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Small documents made byte by byte for the tests: a zip of stored members, a .docx around a body,
// a PDF of two pages.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reflected CRC-32 with polynomial 0xEDB88320, the checksum zip stores: start from all ones, fold
// in each byte bit by bit, then invert, so an empty string gives 0.
inline std::uint32_t Crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
        // The cast keeps a byte of 0x80 or more from sign-extending into the upper bits.
        crc ^= static_cast<unsigned char>(c);
        // 0 - (crc & 1) is all ones only when the low bit is 1, so the polynomial is applied
        // without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Little-endian, as zip fields are: Put(out, 0x0102, 2) appends 02 then 01. Every call here passes
// 2 or 4 bytes.
inline void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A zip of stored (uncompressed) members, in the order given.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string zip, directory;
    for (const auto& [name, data] : members) {
        // Taken before the local header is written, so the central directory can point back to it.
        const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
        const std::uint32_t crc = Crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto nameSize = static_cast<std::uint32_t>(name.size());
        // Local header: version 20, flags, method 0 (stored), zero time and date, checksum, the
        // same size twice, name length, and no extra field.
        Put(zip, 0x04034b50, 4);
        for (const auto& [value, bytes] :
             std::initializer_list<std::pair<std::uint32_t, int>>{{20, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {crc, 4},
                                                                  {size, 4},
                                                                  {size, 4},
                                                                  {nameSize, 2},
                                                                  {0, 2}})
            Put(zip, value, bytes);
        zip += name + data;
        // Central record: the same fields plus zero comment, disk and attribute fields, then the
        // local header's offset from above.
        Put(directory, 0x02014b50, 4);
        for (const auto& [value, bytes] :
             std::initializer_list<std::pair<std::uint32_t, int>>{{20, 2},
                                                                  {20, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {crc, 4},
                                                                  {size, 4},
                                                                  {size, 4},
                                                                  {nameSize, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 2},
                                                                  {0, 4},
                                                                  {offset, 4}})
            Put(directory, value, bytes);
        directory += name;
    }
    const auto count = static_cast<std::uint32_t>(members.size());
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    // End record: the member count, in 2 bytes, for this disk and in all, then the directory's
    // size and start.
    Put(zip, 0x06054b50, 4);
    for (const auto& [value, bytes] : std::initializer_list<std::pair<std::uint32_t, int>>{
             {0, 2},
             {0, 2},
             {count, 2},
             {count, 2},
             {static_cast<std::uint32_t>(directory.size()), 4},
             {directoryAt, 4},
             {0, 2}})
        Put(zip, value, bytes);
    return zip;
}

// body goes in unescaped, so it must be well-formed XML such as
// <w:p><w:r><w:t>text</w:t></w:r></w:p>.
inline std::string Docx(const std::string& body) {
    return StoredZip(
        {{"[Content_Types].xml", "<Types/>"},
         {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                               "wordprocessingml/2006/main\"><w:body>" +
                                   body + "</w:body></w:document>"}});
}

// Two pages, "first" on the first, "second" on the second.
inline std::string TwoPagePdf() {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    const std::string font = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
    // Object i+1 is objects[i]: 1 catalog, 2 page tree, 3 and 4 pages, 5 and 6 their contents, 7
    // the shared font. Each Length is its stream's byte count, 36 for the first.
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 5 0 R"
        "/Resources<</Font<</F1 7 0 R>>>>>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 6 0 R"
        "/Resources<</Font<</F1 7 0 R>>>>>>",
        "<</Length 36>>stream\nBT /F1 12 Tf 20 100 Td (first) Tj ET\nendstream",
        "<</Length 37>>stream\nBT /F1 12 Tf 20 100 Td (second) Tj ET\nendstream",
        font,
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the free-list head, so the table has objects.size() + 1 entries.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // Each entry is exactly 20 bytes, and 24 hold it with the terminator.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}
