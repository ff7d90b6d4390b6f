#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's keyword highlighting, whose rule the engine keeps (engine/KeywordHighlight.h), and
// the viewer's search options.

#include "engine/KeywordHighlight.h"

namespace sorvane::ui {

// Search options as bits. The viewer searches forward; whole-word search is not offered.
enum TRVESearchOption { rvseoMatchCase = 1, rvseoDown = 2, rvseoWholeWord = 4 };

using sorvane::FinalSelection;
using sorvane::Highlight;
using sorvane::HighlightKeywords;
using sorvane::KeywordHighlighter;
using sorvane::kPlainTextStyle;
using sorvane::MatchOutcome;

} // namespace sorvane::ui
