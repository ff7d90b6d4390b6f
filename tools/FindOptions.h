#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of sorvane-find, read with getopt_long: the usual forms (--depth=3, --depth 3,
// -d3, grouped short options such as -qj1, abbreviated long options, "--" ending the options,
// options after FOLDER).

#include "engine/FileFilters.h"

#include <string>

namespace sorvane::find {

struct FindOptions {
    int depth = 0;             // 0: no limit; 1: FOLDER alone; 2: one level of sub-folders...
    bool anyKeyword = false;   // --any; the default keeps files holding every keyword
    std::string patterns;      // as given; blank means "*"
    std::string keys;          // as given
    unsigned threads = 0;      // 0: one per core
    bool nullEnding = false;   // -0
    bool quiet = false;        // -q
    bool noMessages = false;   // -s
    bool lineBuffered = false; // --line-buffered
    FileFilters filters;       // -E (names joined with commas), -S, --changed-within/-before
    bool noDocuments = false;  // --no-documents: documents tested on their bytes, not their text
    bool noCache = false;      // --no-cache: every document extracted afresh, nothing kept
    std::string cacheDir;      // --cache-dir: where documents' text is kept; empty: the default
    bool lines = false;        // -n: the matching lines of each file instead of its path
    std::string folder;
};

enum class CommandKind {
    Search,
    ShowHelp,
    ShowVersion,
    Bad, // the reason is in ParsedCommand::error
};

struct ParsedCommand {
    CommandKind kind = CommandKind::Search;
    // What was wrong, naming the option: "--threads: must be 1 to 1024", "--foo: unknown option".
    std::string error;
};

// Reads argv[1..argc) into `options`. May reorder argv, as getopt_long does. Not reentrant: the
// C library's option scanner has one state per process, which this resets before it begins.
ParsedCommand ParseFindOptions(int argc, char** argv, FindOptions& options);

// --help: the usage line, every option on one line, the exit statuses.
extern const char* const kHelpText;

// The line shown after an error: "Try 'sorvane-find --help' for more information."
extern const char* const kTryHelpText;

} // namespace sorvane::find
