#pragma once
// The values of sorvane-find's filter options: sizes (--size) and times (--changed-within,
// --changed-before), in the forms other command-line finders take.

#include "engine/FileFilters.h"

#include <string>
#include <string_view>

namespace sorvane::find {

// "[+-]N[unit]": "+" at least, "-" at most, no sign exactly N units. Units B (the default), K, M,
// G, in either case, K, M and G also followed by "B" or "iB"; all powers of 1024:
//   "+10K" >= 10240 bytes     "-2M" <= 2097152     "0" exactly 0     "1kib" exactly 1024
// Narrows `filters`' size bounds to those it already holds and this one. False, with the reason
// in `reason` and `filters` unchanged, when `text` is no size or too large.
bool AddSizeBound(std::string_view text, FileFilters& filters, std::string& reason);

// A duration before `now` ("2h", "7d", "3weeks", "1h30min", "10min", "1y": units ns, us, ms, s,
// m, h, d, w, M (30.44 days) and y (365.25 days), and their long names such as "sec", "minutes",
// "hours", "days", "weeks", "months", "years"), or a date in local time ("2026-12-01" at its
// midnight, or "2026-12-01 10:00:00"). False, with the reason in `reason`, otherwise.
bool ParseTimePoint(std::string_view text, FileTime now, FileTime& out, std::string& reason);

} // namespace sorvane::find
