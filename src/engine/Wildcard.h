#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// File-name wildcards: does a name match one of the user's patterns?

#include <string_view>

namespace sorvane {

// True when `name` matches `pattern`:
//   "*"  any run of characters, none included;
//   "?"  exactly one character: a whole UTF-8 sequence where the name holds a valid one there,
//        otherwise one byte;
//   ASCII letters match without regard to case; every other byte, "[" and "]" included, matches
//   only itself;
//   a pattern that ends in "." and a star also matches the names its part before that dot
//   matches, as Windows users expect: "*.*" matches every name, "a.*" matches "a".
// Runs in time proportional to pattern length times name length at worst, whatever the stars.
//
//   pattern      name          match
//   "*.txt"      "a.TXT"       yes
//   "*.txt"      "a.txt.bak"   no
//   "a*"         "a"           yes
//   "?.txt"      "中.txt"      yes   (one character of three bytes)
//   "??.txt"     "中.txt"      no
//   " *.jsp"     "x.jsp"       no    (the blank is part of the pattern)
//   "[ab].c"     "a.c"         no    (brackets are plain bytes)
//   "[ab].c"     "[AB].c"      yes
//   "é*"         "É"           no    (only ASCII letters fold)
//   "*.*"        "Makefile"    yes   (no dot needed)
//   "a.*"        "a"           yes
//   "a.*"        "a.b.c"       yes
//   "a.*"        "ab"          no
//   "*.t*"       "notes"       no    (only a last ".*" may go unmatched)
bool WildcardMatch(std::string_view pattern, std::string_view name);

} // namespace sorvane
