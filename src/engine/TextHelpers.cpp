// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TextHelpers.h"

#include <algorithm>

namespace sorvane {

int ReplaceText(std::string& text, std::size_t capacity, std::string_view find,
                std::string_view replacement) {
    // An empty `find` is found at every position, and with an empty replacement the search below
    // would never move on, so it counts as no occurrence.
    if (find.empty())
        return -1;
    std::size_t pos = text.find(find);
    if (pos == std::string::npos)
        return -1;
    const bool grows = replacement.size() > find.size();
    while (pos != std::string::npos) {
        // This checks the length that this one replacement would give. For example, take "aXa"
        // with find "a", replacement "bb" and capacity 4: the first replacement reaches 3 - 1 + 2
        // = 4 and goes ahead, and the second would reach 5, so -2 comes back with "bbXa".
        if (grows && text.size() - find.size() + replacement.size() > capacity)
            return -2;
        text.replace(pos, find.size(), replacement);
        // Searching again only after the inserted text keeps a replacement that holds `find` from
        // being matched again, so replacing "a" with "aa" ends.
        pos = text.find(find, pos + replacement.size());
    }
    return 0;
}

std::string CopySubText(std::string_view text, std::size_t start, std::size_t count) {
    if (start >= text.size())
        return {};
    return std::string(text.substr(start, count));
}

std::string StripLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

int CountSeparators(std::string_view text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '/'));
}

bool AddUniqueText(std::string_view text, TextList& list) {
    if (std::find(list.begin(), list.end(), text) != list.end())
        return false;
    list.emplace_back(text);
    return true;
}

int SplitList(std::string_view text, TextList& list) {
    std::string plain(text);
    ReplaceText(plain, 0, kFullWidthComma, ",");
    int count = 0;
    std::size_t start = 0;
    // `<=` lets the piece after the last comma be read. For "a,b" the pieces end at 1 and at 3,
    // and then start reaches 4.
    while (start <= plain.size()) {
        std::size_t comma = plain.find(',', start);
        if (comma == std::string::npos)
            comma = plain.size();
        if (comma > start) {
            list.emplace_back(plain, start, comma - start);
            ++count;
        }
        start = comma + 1;
    }
    return count;
}

void LowerAsciiInPlace(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    LowerAsciiInPlace(out);
    return out;
}

bool IsBlank(std::string_view text) {
    // The unsigned cast keeps bytes from 0x80 up, which are parts of UTF-8 characters, from
    // counting as blank. An empty text counts as blank.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

} // namespace sorvane
