#pragma once
// The keyword test of one file's content.

#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <string>

namespace sorvane {

// Relation values are the item indices of the relation box: 0 = every keyword ("与"),
// 1 = one keyword is enough ("或"); any other value behaves like 1 but visits every keyword.
inline constexpr int kRelationAll = 0;
inline constexpr int kRelationAny = 1;

// True when `text`, folded by the ASCII-only lowercase rule, satisfies the keywords (already
// lowercased, searched byte for byte, blanks included). An empty keyword list gives false.
bool MatchKeywords(std::string_view text, int relation, const TextList& keywords);

// The same test over the content of the file at `path` (UTF-16 with a mark converted to UTF-8,
// anything else byte for byte), read in pieces so memory does not grow with the file. A file that
// cannot be read has empty content. Calls hooks.pump() between pieces and gives up (false) when
// hooks.stopRequested().
bool MatchFileKeywords(const std::string& path, int relation, const TextList& keywords,
                       SearchHooks& hooks);

} // namespace sorvane
