// SPDX-License-Identifier: GPL-3.0-or-later
#include "FindOptions.h"

#include "FilterValues.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <getopt.h>
#include <string_view>

namespace sorvane::find {

// Every option named here must also be in kLongOptions and kShortOptions, because ParseFindOptions
// accepts only those.
const char* const kHelpText =
    "Usage: sorvane-find [OPTION]... FOLDER\n"
    "Lists the files under FOLDER whose names match the patterns and whose content holds the\n"
    "keywords, in the order of Sorvane's result list. ASCII letter case is ignored.\n"
    "\n"
    "  -p, --patterns=LIST  name patterns, comma-separated (default '*'): '*.c,*.h'\n"
    "  -k, --keys=LIST      content keywords, comma-separated: 'k1,k2'\n"
    "      --all            keep files whose content holds every keyword (the default)\n"
    "      --any            keep files whose content holds one of the keywords\n"
    "  -d, --depth=N        walk N levels, 1 being FOLDER alone (0, the default: no limit)\n"
    "  -j, --threads=N      read contents with N threads, 1 to 1024 (default: one per core)\n"
    "  -E, --exclude=LIST   leave out folders and files with these names, comma-separated\n"
    "                       wildcards, below FOLDER: '.git,node_modules'; may be repeated\n"
    "  -S, --size=[+-]N[BKMG]  files of at least (+), at most (-) or exactly N bytes, K, M or\n"
    "                       G (powers of 1024): -S +10K -S -2M; may be repeated\n"
    "      --changed-within=DUR|DATE  files changed within DUR (2h, 7d, 3weeks, 10min, 1y)\n"
    "                       or since DATE (2026-12-01 or '2026-12-01 10:00:00', local time)\n"
    "      --changed-before=DUR|DATE  files changed before DUR ago or before DATE\n"
    "  -n, --lines          print PATH:LINE:TEXT for each line holding a keyword, as the\n"
    "                       viewer numbers and decodes it (TEXT in UTF-8)\n"
    "  -0, --null           end each path with a zero byte instead of a newline (with -n:\n"
    "                       instead of the colon after it); no quoting\n"
    "  -q, --quiet          print nothing; exit at the first path found\n"
    "  -s, --no-messages    say nothing of folders and files that cannot be read\n"
    "      --line-buffered  write each path at once, also into a pipe or file\n"
    "      --no-documents   test documents on their bytes, not on the text a reader sees\n"
    "      --no-cache       read every document afresh: neither use nor fill the cache\n"
    "      --cache-dir=DIR  keep documents' text in DIR instead of ~/.cache/sorvane\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Documents (PDF, Office, OpenDocument, EPUB) are told by their content, not their names,\n"
    "and tested on their text. One that cannot be read (broken, locked by a password, past\n"
    "30 s, 1 GiB of memory or 64 MiB of text) is named on stderr. Their text is kept in\n"
    "$XDG_CACHE_HOME/sorvane (default ~/.cache/sorvane; at most 1 GiB), so that the next\n"
    "search of an unchanged document does not read it again.\n"
    "Without -0, a path holding a control character (or beginning with $') is written in the\n"
    "shell's $'...' quoting, so that each line is one path.\n"
    "Exit status: 0 when a path was listed, 1 when none was, 2 on an error.\n";

const char* const kTryHelpText = "Try 'sorvane-find --help' for more information.\n";

namespace {

// getopt_long's return values for the options without a short form.
enum LongOnly {
    // Starting at 256 keeps these values above any char a short option can be, so the switch in
    // ParseFindOptions and IsShortOption can tell them apart; the others follow as 257 to 263.
    kAny = 256,
    kAll,
    kLineBuffered,
    kChangedWithin,
    kChangedBefore,
    kNoDocuments,
    kNoCache,
    kCacheDir
};

// Each entry has a null flag pointer, so getopt_long returns its val field: a long option with a
// short form returns the same letter, and the all-null last entry ends getopt_long's scan as well
// as the loops in OptionName and LongOptionError.
const option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"any", no_argument, nullptr, kAny},
    {"all", no_argument, nullptr, kAll},
    {"patterns", required_argument, nullptr, 'p'},
    {"keys", required_argument, nullptr, 'k'},
    {"threads", required_argument, nullptr, 'j'},
    {"lines", no_argument, nullptr, 'n'},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-messages", no_argument, nullptr, 's'},
    {"line-buffered", no_argument, nullptr, kLineBuffered},
    {"exclude", required_argument, nullptr, 'E'},
    {"size", required_argument, nullptr, 'S'},
    {"changed-within", required_argument, nullptr, kChangedWithin},
    {"changed-before", required_argument, nullptr, kChangedBefore},
    {"no-documents", no_argument, nullptr, kNoDocuments},
    {"no-cache", no_argument, nullptr, kNoCache},
    {"cache-dir", required_argument, nullptr, kCacheDir},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// Leading ':': a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = ":d:p:k:j:E:S:n0qshV";

// The long name of the option getopt_long returned as `value`, as "--name".
std::string OptionName(int value) {
    // The first entry carrying this val wins, so 'd' gives "--depth" even when the user typed -d.
    for (const option* o = kLongOptions; o->name; ++o)
        if (o->val == value)
            return std::string("--") + o->name;
    // Reached only for a value that no entry carries.
    return std::string("-") + static_cast<char>(value);
}

// A whole decimal number from `low` to `high`; no sign, no blanks, nothing after it.
template <typename Number>
bool ParseNumber(const char* text, Number low, Number high, Number& out) {
    // An empty text fails because from_chars then reports invalid_argument, and an overflowing one
    // fails by result_out_of_range; the '-' test refuses "-0", which from_chars would take as 0
    // for a signed type.
    const char* end = text + std::strlen(text);
    Number number{};
    auto [stop, error] = std::from_chars(text, end, number);
    // Example: "3" gives 3, while " 3", "+3" and "3x" all fail, the last because stop ends at 'x'
    // and not at end.
    if (error != std::errc() || stop != end || *text == '-' || number < low || number > high)
        return false;
    // out is written only on success.
    out = number;
    return true;
}

// True when `c` is one of the short options (so getopt_long returned it for a long form).
bool IsShortOption(int c) {
    // ':' is left out because kShortOptions holds it as the leading flag and after each option
    // that takes a value, so strchr would find it; c > 0 keeps strchr from matching the
    // terminating zero byte.
    return c > 0 && c < 256 && c != ':' && std::strchr(kShortOptions, c) != nullptr;
}

// The message for a long option getopt_long did not take: `text` is the argument as given.
std::string LongOptionError(std::string_view text) {
    // The option name is the text up to '=': "--depht=3" gives "--depht", and without '=' find
    // returns npos and substr keeps the whole text.
    std::string_view name = text.substr(0, text.find('='));
    std::string matches;
    int count = 0;
    // The loop runs only when something follows the two leading dashes that substr(2) drops; each
    // entry whose name begins with the rest is a candidate.
    for (const option* o = kLongOptions; o->name && name.size() > 2; ++o) {
        if (std::string_view(o->name).starts_with(name.substr(2)))
            matches += (count++ ? ", --" : " (--") + std::string(o->name);
    }
    // Example: "--quiet=1" has one candidate and gives "--quiet: takes no value".
    if (count == 1) // a known option given a value it does not take
        return std::string(name) + ": takes no value";
    // Example: "--c" matches changed-within, changed-before and cache-dir, giving "--c: ambiguous
    // option (--changed-within, --changed-before, --cache-dir)".
    if (count > 1)
        return std::string(name) + ": ambiguous option" + matches + ")";
    return std::string(name) + ": unknown option";
}

} // namespace

// Options are applied in the order given, so a later -p, -k, -d, -j, --cache-dir, --any or --all
// overrides an earlier one. The first bad option ends the scan at once, and so do -h and -V, so
// arguments after them are never checked.
ParsedCommand ParseFindOptions(int argc, char** argv, FindOptions& options) {
    optind = 0; // 0, not 1: glibc then also forgets what it kept of an earlier scan
    opterr = 0; // every message is ours, with the same program name whatever argv[0] says
    ParsedCommand result;
    // Taken once, so every --changed-within and --changed-before value is measured from the same
    // instant.
    const FileTime now =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    // Filled by AddSizeBound or ParseTimePoint when they refuse a value; one string serves both
    // because each failure returns at once.
    std::string reason;
    // Returns a copy of result marked Bad, so each error case is one return; whatever was already
    // stored in options stays there.
    auto bad = [&](std::string error) {
        result.kind = CommandKind::Bad;
        result.error = std::move(error);
        return result;
    };
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'd':
            // Number is deduced as int from the bounds, matching options.depth.
            if (!ParseNumber(optarg, 0, INT_MAX, options.depth))
                return bad("--depth: must be 0 to 2147483647");
            break;
        case 'j':
            // The u suffixes make Number unsigned to match options.threads; 0 is refused here,
            // though the field's default 0 means one thread per core.
            if (!ParseNumber(optarg, 1u, 1024u, options.threads))
                return bad("--threads: must be 1 to 1024");
            break;
        case 'p':
            options.patterns = optarg;
            break;
        case 'k':
            options.keys = optarg;
            break;
        case 'E':
            // -E values accumulate: -E .git -E build gives ".git,build", the same list as one -E
            // '.git,build'.
            if (!options.filters.exclude.empty())
                options.filters.exclude += ',';
            options.filters.exclude += optarg;
            break;
        case 'S':
            // reason is what AddSizeBound refused, and the message puts the option's name before
            // it.
            if (!AddSizeBound(optarg, options.filters, reason))
                return bad("--size: " + reason);
            break;
        case kChangedWithin:
        case kChangedBefore: {
            FileTime limit;
            // OptionName(c) gives "--changed-within" or "--changed-before", so the message names
            // the option actually given; a later option of the same kind replaces the earlier
            // limit.
            if (!ParseTimePoint(optarg, now, limit, reason))
                return bad(OptionName(c) + ": " + reason);
            (c == kChangedWithin ? options.filters.changedFrom : options.filters.changedBefore) =
                limit;
            break;
        }
        case kAny:
            options.anyKeyword = true;
            break;
        case kAll:
            options.anyKeyword = false;
            break;
        case 'n':
            options.lines = true;
            break;
        case '0':
            options.nullEnding = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 's':
            options.noMessages = true;
            break;
        case kLineBuffered:
            options.lineBuffered = true;
            break;
        case kNoDocuments:
            options.noDocuments = true;
            break;
        case kNoCache:
            options.noCache = true;
            break;
        case kCacheDir:
            // An empty value such as "--cache-dir=" is refused, because an empty cacheDir means
            // the default folder.
            if (*optarg == '\0')
                return bad("--cache-dir: must name a folder");
            options.cacheDir = optarg;
            break;
        case 'h':
            // Returning here leaves options partly filled and the remaining arguments, FOLDER
            // included, unread.
            result.kind = CommandKind::ShowHelp;
            return result;
        case 'V':
            result.kind = CommandKind::ShowVersion;
            return result;
        case ':':
            // ':' comes from the leading ':' in kShortOptions, and optopt then holds the option's
            // value, so a trailing -d gives "--depth: needs a value".
            return bad(OptionName(optopt) + ": needs a value");
        default: // '?': optopt is the unknown short option, or 0 or a known option's value for a
                 // long form, which lies in argv[optind - 1]
            if (optopt != 0 && optopt < 256 && !IsShortOption(optopt))
                return bad(std::string("-") + static_cast<char>(optopt) + ": unknown option");
            // Example: for "--quiet=1" optopt is 'q', which IsShortOption accepts, so the text
            // itself is examined; an unknown "--foo" arrives with optopt 0.
            return bad(LongOptionError(argv[optind - 1]));
        }
    }
    // getopt_long has moved the operands behind the options, so they are argv[optind..argc); none
    // or more than one is an error, and the message names the second.
    if (optind == argc)
        return bad("no FOLDER given");
    if (argc - optind > 1)
        return bad(std::string("one FOLDER only, not also '") + argv[optind + 1] + "'");
    // Only stored; main checks with FolderError whether it opens as a folder.
    options.folder = argv[optind];
    return result;
}

} // namespace sorvane::find
