// SPDX-License-Identifier: GPL-3.0-or-later
// ReplaceText and SplitList against their rules written another way.
//
// ReplaceText: a replacement is never searched again, so every occurrence it replaces is an
// occurrence in the original text, found left to right after the end of the one before. SplitList:
// the pieces are the non-empty runs between commas once full-width commas became commas; none is
// empty, none holds a comma, and together they are the text without its commas.

#include "FuzzSupport.h"
#include "engine/TextHelpers.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using namespace sorvane;

namespace {

// ReplaceText's rule, reading the original text with a cursor and writing a new one.
int ReferenceReplace(std::string& text, std::size_t capacity, std::string_view find,
                     std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    std::size_t at = text.find(find);
    if (at == std::string::npos)
        return -1;
    for (; at != std::string::npos; at = text.find(find, from)) {
        const std::size_t lengthAfter =
            out.size() + (at - from) + replacement.size() + (text.size() - at - find.size());
        if (replacement.size() > find.size() && lengthAfter > capacity) {
            text = out + text.substr(from);
            return -2;
        }
        out.append(text, from, at - from).append(replacement);
        from = at + find.size();
    }
    text = out + text.substr(from);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string find = input.ConsumeRandomLengthString(8);
    const std::string replacement = input.ConsumeRandomLengthString(8);
    const std::size_t capacity = input.ConsumeIntegralInRange<std::size_t>(0, 600);
    const std::string text = input.ConsumeRemainingBytesAsString();

    if (!find.empty()) {
        std::string got = text;
        std::string expected = text;
        const int result = ReplaceText(got, capacity, find, replacement);
        Check(result == ReferenceReplace(expected, capacity, find, replacement),
              "ReplaceText result");
        Check(got == expected, "ReplaceText text");
        Check(result != -1 || got == text, "ReplaceText changed a text without occurrences");
    }

    TextList pieces{"earlier"};
    const int count = SplitList(text, pieces);
    Check(count >= 0 && pieces.size() == static_cast<std::size_t>(count) + 1, "SplitList count");
    Check(pieces.front() == "earlier", "SplitList touched an earlier entry");
    std::string commas = text;
    ReferenceReplace(commas, 0, kFullWidthComma, ",");
    std::string withoutCommas;
    for (char c : commas)
        if (c != ',')
            withoutCommas.push_back(c);
    std::string joined;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        Check(!pieces[i].empty(), "SplitList empty piece");
        Check(pieces[i].find(',') == std::string::npos, "SplitList piece holds a comma");
        joined += pieces[i];
    }
    Check(joined == withoutCommas, "SplitList pieces are not the text without commas");
    return 0;
}
