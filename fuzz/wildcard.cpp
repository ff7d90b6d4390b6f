// SPDX-License-Identifier: GPL-3.0-or-later
// The wildcard matcher against the rule written as a search over every way to match:
// "*" takes any number of characters, "?" exactly one, ASCII letters fold, every other byte is
// itself. A character is a whole UTF-8 sequence where one starts, otherwise one byte. A pattern
// ending in "." and stars also matches what it matches without them.

#include "engine/Wildcard.h"
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

using namespace sorvane;

namespace {

// Bytes of the character at `pos`: the length its lead byte announces, when those bytes are one
// well-formed UTF-8 character; otherwise 1.
std::size_t CharacterAt(std::string_view name, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(name[pos]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > 1 && length <= name.size() - pos && IsWellFormedUtf8(name.substr(pos, length)))
        return length;
    return 1;
}

unsigned char Fold(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
}

// Whether pattern[p..] matches name[n..], each state visited once.
class Reference {
public:
    Reference(std::string_view pattern, std::string_view name)
        : pattern_(pattern), name_(name), seen_((pattern.size() + 1) * (name.size() + 1), Unknown) {
    }

    bool Match(std::size_t p, std::size_t n) {
        char& state = seen_[p * (name_.size() + 1) + n];
        if (state != Unknown)
            return state == Yes;
        bool result;
        if (p == pattern_.size()) {
            result = n == name_.size();
        } else if (pattern_[p] == '*') {
            result = Match(p + 1, n) || (n < name_.size() && Match(p, n + CharacterAt(name_, n)));
        } else if (n == name_.size()) {
            result = false;
        } else if (pattern_[p] == '?') {
            result = Match(p + 1, n + CharacterAt(name_, n));
        } else {
            result = Fold(pattern_[p]) == Fold(name_[n]) && Match(p + 1, n + 1);
        }
        state = result ? Yes : No;
        return result;
    }

private:
    enum : char { Unknown, Yes, No };
    std::string_view pattern_;
    std::string_view name_;
    std::vector<char> seen_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string pattern = input.ConsumeRandomLengthString(256);
    const std::string name = input.ConsumeRemainingBytesAsString();
    const bool matches = WildcardMatch(pattern, name);
    // The search recurses once per pattern and name position: keep it within the stack.
    if (pattern.size() + name.size() <= 600) {
        bool expected = Reference(pattern, name).Match(0, 0);
        std::size_t end = pattern.size();
        while (end > 0 && pattern[end - 1] == '*')
            --end;
        if (!expected && end < pattern.size() && end > 0 && pattern[end - 1] == '.')
            expected = Reference(std::string_view(pattern).substr(0, end - 1), name).Match(0, 0);
        Check(matches == expected, "WildcardMatch differs from the rule");
    }
    return 0;
}
