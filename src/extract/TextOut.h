#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-extract's side of the reply: text and page starts written as frames to the socket,
// a few kilobytes at a time, and the caller's cancel word noticed between them.

#include "extract/ExtractProtocol.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane::extract {

class TextOut {
public:
    // `socket` is the connection to the search; it stays the caller's.
    explicit TextOut(int socket) : socket_(socket) {}

    // Appends text. Zero bytes and control characters other than tab and newline become spaces;
    // a carriage return becomes a newline. Invalid UTF-8 is the caller's to avoid.
    void Text(std::string_view text);
    void Char(char c) { Text(std::string_view(&c, 1)); }
    // A page of a PDF begins.
    void Page(std::uint32_t number);
    // Ends the document with `status` and sends what is held. Ready for the next document.
    void End(EndStatus status);

    // True once the search asked to end this document, or can no longer be written to.
    bool cancelled();
    // True when the socket failed: the search is gone.
    bool broken() const { return broken_; }

private:
    void Frame(FrameType type, std::string_view payload);
    void Flush();
    void Send(const char* data, std::size_t size);

    int socket_;
    std::string held_;
    bool cancelled_ = false;
    bool broken_ = false;
    unsigned checks_ = 0;
};

} // namespace sorvane::extract
