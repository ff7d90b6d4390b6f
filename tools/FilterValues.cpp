/*
 * Turns the text of the size and time filter options into values: a size becomes byte bounds on
 * FileFilters, and a time becomes a FileTime. Both read their leading number through TakeNumber,
 * which refuses a number past the largest 64-bit value rather than wrapping. The private parsers
 * answer with Parsed, which keeps "not this form" apart from "this form but out of range".
 * ParseTimePoint uses that to try a duration, then a date, and to pick the message that fits.
 * Every failure leaves a reason that quotes the given text.
 */
#include "FilterValues.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <limits>

namespace sorvane::find {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits at the start of `text`, taken off it; false when there are none or they pass the
// largest 64-bit number.
bool TakeNumber(std::string_view& text, std::int64_t& number) {
    std::size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits]))
        ++digits;
    if (digits == 0)
        return false;
    number = 0;
    // Past the int64 range, from_chars reports result_out_of_range and text is left as it was, so
    // its digits stay at the front for the caller to see.
    if (std::from_chars(text.data(), text.data() + digits, number).ec != std::errc())
        return false;
    text.remove_prefix(digits);
    return true;
}

std::string LowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Bytes per unit of a size, 0 for no unit of sizes.
std::int64_t SizeUnit(std::string_view unit) {
    // The unit is lower-cased first, so "KiB", "kib" and "KB" all match, and an empty unit means
    // bytes.
    const std::string lower = LowerText(unit);
    if (lower.empty() || lower == "b")
        return 1;
    constexpr std::array<char, 3> kPrefixes = {'k', 'm', 'g'};
    // i runs 0, 1, 2, giving 1 << 10 = 1024 for K, 1 << 20 for M and 1 << 30 for G.
    for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
        const std::string prefix(1, kPrefixes[i]);
        if (lower == prefix || lower == prefix + "b" || lower == prefix + "ib")
            return std::int64_t{1} << (10 * (i + 1));
    }
    return 0;
}

struct TimeUnit {
    std::string_view name;
    std::int64_t nanoseconds;
};

constexpr std::int64_t kSecond = 1'000'000'000;
// A day is 86,400 s, or 8.64e13 ns, and a week is seven of them.
constexpr std::int64_t kDay = 86'400 * kSecond;

// Names are case-sensitive: "M" is a month, "m" a minute.
constexpr TimeUnit kTimeUnits[] = {
    {"nanos", 1},
    {"nsec", 1},
    {"ns", 1},
    {"usec", 1'000},
    {"us", 1'000},
    {"millis", 1'000'000},
    {"msec", 1'000'000},
    {"ms", 1'000'000},
    {"seconds", kSecond},
    {"second", kSecond},
    {"secs", kSecond},
    {"sec", kSecond},
    {"s", kSecond},
    {"minutes", 60 * kSecond},
    {"minute", 60 * kSecond},
    {"mins", 60 * kSecond},
    {"min", 60 * kSecond},
    {"m", 60 * kSecond},
    {"hours", 3'600 * kSecond},
    {"hour", 3'600 * kSecond},
    {"hrs", 3'600 * kSecond},
    {"hr", 3'600 * kSecond},
    {"h", 3'600 * kSecond},
    {"days", kDay},
    {"day", kDay},
    {"d", kDay},
    {"weeks", 7 * kDay},
    {"week", 7 * kDay},
    {"w", 7 * kDay},
    {"months", 2'630'016 * kSecond},
    {"month", 2'630'016 * kSecond},
    {"M", 2'630'016 * kSecond},
    {"years", 31'557'600 * kSecond},
    {"year", 31'557'600 * kSecond},
    {"y", 31'557'600 * kSecond},
};

// Yes means parsed; NotThisForm means the text is not this shape at all; TooLarge means the shape
// fits but the value overflows or names no real time.
enum class Parsed { Yes, NotThisForm, TooLarge };

// "2h", "1h 30min": numbers each followed by a unit, blanks allowed between the pieces.
Parsed ParseDuration(std::string_view text, std::int64_t& nanoseconds) {
    // Empty text yields no piece, so any stays false and the result is NotThisForm.
    nanoseconds = 0;
    bool any = false;
    while (!text.empty()) {
        std::int64_t number = 0;
        if (!TakeNumber(text, number))
            return Parsed::NotThisForm;
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        // The whole run of letters is the unit name and is matched exactly, so "1h30min" reads "h"
        // and then, after "30", "min", while "1hx" is refused.
        std::size_t letters = 0;
        while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters])))
            ++letters;
        const std::string_view name = text.substr(0, letters);
        const auto unit = std::find_if(std::begin(kTimeUnits), std::end(kTimeUnits),
                                       [&](const TimeUnit& u) { return u.name == name; });
        // A date such as "2026-12-01" ends up here, because the name after "2026" is empty; the
        // result is NotThisForm, which leaves the date parser its turn.
        if (unit == std::end(kTimeUnits))
            return Parsed::NotThisForm;
        text.remove_prefix(letters);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        // This tests number * unit + total <= max without overflowing: in years, 292y fits, while
        // 293y (about 9.25e18 ns) returns TooLarge.
        if (number > (kInt64Max - nanoseconds) / unit->nanoseconds)
            return Parsed::TooLarge;
        nanoseconds += number * unit->nanoseconds;
        any = true;
    }
    return any ? Parsed::Yes : Parsed::NotThisForm;
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", local time, each field its exact number of digits.
Parsed ParseDate(std::string_view text, FileTime& out) {
    // The date shape is a prefix of the time shape, so one loop over kTimeShape checks either
    // length.
    static constexpr std::string_view kDateShape = "dddd-dd-dd";
    static constexpr std::string_view kTimeShape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kDateShape.size() && text.size() != kTimeShape.size())
        return Parsed::NotThisForm;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kTimeShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kTimeShape[i])
            return Parsed::NotThisForm;
    auto field = [&](std::size_t at, std::size_t size) {
        int value = 0;
        // The digits are already checked, so from_chars cannot fail here; field(0, 4) of
        // "2026-12-01" is 2026, which gives tm_year 126.
        std::from_chars(text.data() + at, text.data() + at + size, value);
        return value;
    };
    std::tm tm{};
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(5, 2) - 1;
    tm.tm_mday = field(8, 2);
    if (text.size() == kTimeShape.size()) {
        tm.tm_hour = field(11, 2);
        tm.tm_min = field(14, 2);
        tm.tm_sec = field(17, 2);
    }
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    // mktime works on a copy so that the given fields survive for the comparison. The hour is only
    // compared against 23, not against mktime's hour, so a time that a clock change moves by an
    // hour is kept.
    std::tm normal = tm;
    const std::time_t seconds = std::mktime(&normal);
    // mktime moves a day or minute that does not exist (February 30, 10:61) into another: refused.
    if (normal.tm_year != tm.tm_year || normal.tm_mon != tm.tm_mon ||
        normal.tm_mday != tm.tm_mday || normal.tm_min != tm.tm_min || normal.tm_sec != tm.tm_sec ||
        tm.tm_hour > 23)
        return Parsed::TooLarge;
    out = FileTime(std::chrono::seconds(seconds));
    return Parsed::Yes;
}

} // namespace

bool AddSizeBound(std::string_view text, FileFilters& filters, std::string& reason) {
    // The text is kept whole for the messages before the sign and number are taken off it.
    const std::string given(text);
    char sign = 0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front();
        text.remove_prefix(1);
    }
    std::int64_t number = 0;
    const bool numbered = TakeNumber(text, number);
    // SizeUnit reads whatever follows the number. When TakeNumber failed, text still holds its
    // digits, which the check below uses.
    const std::int64_t unit = SizeUnit(text);
    if (!numbered || unit == 0) {
        // A number too long for 64 bits is still a size, only too large.
        if (!text.empty() && IsDigit(text.front()))
            reason = "'" + given + "' is too large";
        else
            reason = "'" + given + "' is not a size: [+-]N with B, K, M or G (such as +10K or -2M)";
        return false;
    }
    // kInt64Max / unit is the largest count of that unit, for example 8589934591 for G.
    if (number > kInt64Max / unit) {
        reason = "'" + given + "' is too large";
        return false;
    }
    const std::int64_t bytes = number * unit;
    // With no sign, both bounds get the same value; "+" only raises the lower bound and "-" only
    // lowers the upper one. Bounds already set are narrowed, so "+10K" then "-2M" keeps 10240 to
    // 2097152.
    if (sign != '-')
        filters.minSize = std::max(filters.minSize.value_or(0), bytes);
    if (sign != '+')
        filters.maxSize = std::min(filters.maxSize.value_or(kInt64Max), bytes);
    return true;
}

bool ParseTimePoint(std::string_view text, FileTime now, FileTime& out, std::string& reason) {
    const std::string given(text);
    std::int64_t nanoseconds = 0;
    // A duration is tried first, and TooLarge ends the parse here, so an oversized duration is
    // never read as a date.
    Parsed parsed = ParseDuration(text, nanoseconds);
    if (parsed == Parsed::Yes) {
        // From a time after 1970 no duration of 64 bits reaches past the earliest FileTime.
        out = now - std::chrono::nanoseconds(nanoseconds);
        return true;
    }
    if (parsed == Parsed::TooLarge) {
        reason = "'" + given + "' is too long";
        return false;
    }
    // This is reached only when the text was NotThisForm as a duration.
    parsed = ParseDate(text, out);
    if (parsed == Parsed::Yes)
        return true;
    if (parsed == Parsed::TooLarge)
        reason = "'" + given + "' is no such time";
    else
        reason = "'" + given + "' is not a duration (2h, 7d, 3weeks) or a date (2026-12-01, " +
                 "2026-12-01 10:00:00)";
    return false;
}

} // namespace sorvane::find
