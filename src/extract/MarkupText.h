#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The words a reader sees in one XML member of a document, read as a stream with Expat: the member
// comes in pieces of any size, and memory does not grow with it (Expat keeps only the open
// elements; a run of text goes out as it is parsed).
//
// Which elements hold text, and which end a line or a cell, depends on the member:
//   WordText      Word body, headers, footers, notes, comments: w:t; w:tab, w:br, end of w:p
//   SheetStrings  a workbook's shared strings: t, except phonetic runs (rPh); one per line
//   Worksheet     cells: v (unless it indexes a shared string) and inline t; a tab after each
//                 cell, a line after each row
//   SlideText     slides and notes: a:t; a:br, end of a:p
//   OpenDocument  text:p and text:h and all inside them; text:s, text:tab, text:line-break;
//                 deleted text of tracked changes left out
//   Html          everything outside head, script and style; block elements end a line
// Elements are told apart by their local names, whatever prefix the producer chose. Words split
// into several runs (<w:t>key</w:t><w:t>word</w:t>) come out as one word.

#include "extract/TextOut.h"

#include <cstddef>
#include <expat.h>
#include <string_view>

namespace sorvane::extract {

enum class MemberKind { WordText, SheetStrings, Worksheet, SlideText, OpenDocument, Html };

class MarkupText {
public:
    MarkupText(MemberKind kind, TextOut& out);
    ~MarkupText();
    MarkupText(const MarkupText&) = delete;
    MarkupText& operator=(const MarkupText&) = delete;

    // The next piece of the member. False once the member is malformed or the search cancelled:
    // the text before that point has been written.
    bool Feed(std::string_view piece);
    // The member ended. False when it was malformed.
    bool Finish();
    // Expat ran out of memory.
    bool outOfMemory() const { return outOfMemory_; }

private:
    static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void OnEnd(void* self, const XML_Char* name);
    static void OnText(void* self, const XML_Char* text, int length);
    void Start(std::string_view name, const XML_Char** attributes);
    void End(std::string_view name);
    void Characters(std::string_view text);
    bool Parsed(XML_Status status);

    MemberKind kind_;
    TextOut& out_;
    XML_Parser parser_;
    std::size_t keep_ = 0;     // open elements whose text is kept
    std::size_t skip_ = 0;     // open elements whose text is left out, whatever is inside them
    bool sharedIndex_ = false; // the open cell's value indexes a shared string
    bool spaceHeld_ = false;   // Html: white space seen, written before the next word
    bool outOfMemory_ = false;
    bool failed_ = false;
};

} // namespace sorvane::extract
