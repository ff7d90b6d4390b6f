#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a check that ends the run with a message (the fuzzer keeps the
// input that did it), and a strict UTF-8 test.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Ends the process when `holds` is false, so the fuzzer saves the input as a finding.
inline void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// Zero bytes are characters like any other.
inline bool IsWellFormedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto continuation = [&](std::size_t at, unsigned char low, unsigned char high) {
        return at < n && p[at] >= low && p[at] <= high;
    };
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF && continuation(i + 1, 0x80, 0xBF)) {
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF &&
                   continuation(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
                   continuation(i + 2, 0x80, 0xBF)) {
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 &&
                   continuation(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
                   continuation(i + 2, 0x80, 0xBF) && continuation(i + 3, 0x80, 0xBF)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}
