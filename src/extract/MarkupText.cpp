// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/MarkupText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>

namespace sorvane::extract {
namespace {

// Expat joins a namespace and a local name with this character.
constexpr XML_Char kNamespaceSeparator = '\x01';

// With namespaces on, expat names an element as the namespace, the separator, then the local name.
// The text after the last separator is kept, so w:t and a:t both become "t".
std::string_view LocalName(const XML_Char* name) {
    std::string_view whole(name);
    const std::size_t separator = whole.rfind(kNamespaceSeparator);
    return separator == std::string_view::npos ? whole : whole.substr(separator + 1);
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The value of the attribute whose local name is `wanted`, or an empty text.
std::string_view Attribute(const XML_Char** attributes, std::string_view wanted) {
    // Expat passes name, value pairs ending in a null name, hence the step of two.
    for (; attributes && attributes[0]; attributes += 2)
        if (LocalName(attributes[0]) == wanted)
            return attributes[1];
    return {};
}

// Html elements after which a reader sees a new line.
bool EndsHtmlLine(std::string_view name) {
    return OneOf(name, {"p",  "div", "br",      "li",    "tr",      "h1",         "h2",
                        "h3", "h4",  "h5",      "h6",    "title",   "blockquote", "pre",
                        "dt", "dd",  "section", "table", "caption", "td",         "th"});
}

// A text:s element stands for this many spaces, at most a line's worth.
int SpaceCount(std::string_view count) {
    // from_chars leaves value unchanged when it cannot parse, so a missing count means 1. For
    // example, c="3" gives 3, c="0" gives 1, and c="1000" gives 256.
    int value = 1;
    std::from_chars(count.data(), count.data() + count.size(), value);
    return std::clamp(value, 1, 256);
}

} // namespace

MarkupText::MarkupText(MemberKind kind, TextOut& out)
    : kind_(kind), out_(out), parser_(XML_ParserCreateNS(nullptr, kNamespaceSeparator)) {
    // If no parser could be made, both flags are set, so every Feed and Finish returns false and
    // the failure reads as out of memory.
    if (!parser_) {
        outOfMemory_ = failed_ = true;
        return;
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    // Html text keeps everything outside its head, so its elements count from the root.
    if (kind_ == MemberKind::Html)
        keep_ = 1;
}

MarkupText::~MarkupText() {
    if (parser_)
        XML_ParserFree(parser_);
}

bool MarkupText::Feed(std::string_view piece) {
    if (failed_)
        return false;
    // XML_FALSE tells expat more input follows. Only Finish passes the final flag, so unclosed
    // elements are reported there.
    return Parsed(XML_Parse(parser_, piece.data(), static_cast<int>(piece.size()), XML_FALSE));
}

bool MarkupText::Finish() {
    if (failed_)
        return false;
    return Parsed(XML_Parse(parser_, nullptr, 0, XML_TRUE));
}

// A cancelled output also counts as failed, so the caller stops feeding. outOfMemory_ is set only
// from expat's own error code.
bool MarkupText::Parsed(XML_Status status) {
    if (status == XML_STATUS_ERROR) {
        failed_ = true;
        outOfMemory_ = XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY;
    } else if (out_.cancelled()) {
        failed_ = true;
    }
    return !failed_;
}

void MarkupText::OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    // These static handlers reach the object through the user data set in the constructor.
    static_cast<MarkupText*>(self)->Start(LocalName(name), attributes);
}

void MarkupText::OnEnd(void* self, const XML_Char* name) {
    static_cast<MarkupText*>(self)->End(LocalName(name));
}

void MarkupText::OnText(void* self, const XML_Char* text, int length) {
    static_cast<MarkupText*>(self)->Characters(
        std::string_view(text, static_cast<std::size_t>(length)));
}

// keep_ counts open elements whose text is wanted, and skip_ counts open elements whose text is
// dropped. Characters writes only when keep_ > 0 and skip_ == 0.
void MarkupText::Start(std::string_view name, const XML_Char** attributes) {
    switch (kind_) {
    case MemberKind::WordText:
        if (name == "t")
            ++keep_;
        else if (name == "tab")
            out_.Char('\t');
        else if (name == "br" || name == "cr")
            out_.Char('\n');
        break;
    case MemberKind::SheetStrings:
        if (name == "rPh")
            ++skip_;
        else if (name == "t")
            ++keep_;
        break;
    case MemberKind::Worksheet:
        if (name == "c")
            sharedIndex_ = Attribute(attributes, "t") == "s";
        else if (name == "t" || (name == "v" && !sharedIndex_))
            ++keep_;
        break;
    case MemberKind::SlideText:
        if (name == "t")
            ++keep_;
        else if (name == "br")
            out_.Char('\n');
        break;
    case MemberKind::OpenDocument:
        // Spaces, tabs and line breaks are written only inside a kept paragraph or heading and
        // outside tracked changes.
        if (name == "tracked-changes")
            ++skip_;
        else if (name == "p" || name == "h")
            ++keep_;
        else if (keep_ > 0 && skip_ == 0 && name == "s")
            out_.Text(
                std::string(static_cast<std::size_t>(SpaceCount(Attribute(attributes, "c"))), ' '));
        else if (keep_ > 0 && skip_ == 0 && name == "tab")
            out_.Char('\t');
        else if (keep_ > 0 && skip_ == 0 && name == "line-break")
            out_.Char('\n');
        break;
    case MemberKind::Html:
        // Html starts with keep_ at 1, so only head, script and style are dropped.
        if (OneOf(name, {"head", "script", "style"}))
            ++skip_;
        break;
    }
}

void MarkupText::End(std::string_view name) {
    switch (kind_) {
    case MemberKind::WordText:
        // Each decrement is guarded by > 0, so a stray closing element cannot make a count
        // negative.
        if (name == "t" && keep_ > 0)
            --keep_;
        else if (name == "p")
            out_.Char('\n');
        break;
    case MemberKind::SheetStrings:
        if (name == "rPh" && skip_ > 0)
            --skip_;
        else if (name == "t" && keep_ > 0)
            --keep_;
        else if (name == "si")
            out_.Char('\n');
        break;
    case MemberKind::Worksheet:
        if ((name == "t" || name == "v") && keep_ > 0)
            --keep_;
        else if (name == "c")
            out_.Char('\t');
        else if (name == "row")
            out_.Char('\n');
        break;
    case MemberKind::SlideText:
        if (name == "t" && keep_ > 0)
            --keep_;
        else if (name == "p")
            out_.Char('\n');
        break;
    case MemberKind::OpenDocument:
        if (name == "tracked-changes" && skip_ > 0)
            --skip_;
        else if ((name == "p" || name == "h") && keep_ > 0) {
            --keep_;
            // A paragraph inside tracked changes adds no newline, just as its text is dropped.
            if (skip_ == 0)
                out_.Char('\n');
        }
        break;
    case MemberKind::Html:
        if (OneOf(name, {"head", "script", "style"}) && skip_ > 0)
            --skip_;
        else if (skip_ == 0 && EndsHtmlLine(name)) {
            out_.Char('\n');
            // A line end drops any held space, so the next line does not start with a blank.
            spaceHeld_ = false;
        }
        break;
    }
}

void MarkupText::Characters(std::string_view text) {
    if (keep_ == 0 || skip_ > 0)
        return;
    if (kind_ != MemberKind::Html) {
        out_.Text(text);
        return;
    }
    // Line breaks and runs of white space in Html source show as one space.
    std::size_t start = 0;
    // The held space carries across calls, since expat may split character data. For example, "a "
    // then "b" writes "a", holds a space, and then writes " b", giving "a b".
    while (start < text.size()) {
        const std::size_t blank = text.find_first_of(" \t\r\n", start);
        const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
        if (end > start) {
            if (spaceHeld_)
                out_.Char(' ');
            spaceHeld_ = false;
            out_.Text(text.substr(start, end - start));
        }
        if (blank == std::string_view::npos)
            break;
        spaceHeld_ = true;
        start = blank + 1;
    }
}

} // namespace sorvane::extract
