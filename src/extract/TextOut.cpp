// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/TextOut.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace sorvane::extract {
namespace {

// Text is sent in frames of about this size.
constexpr std::size_t kFrameText = 64 * 1024;

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void PutLength(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// Bytes of 0x80 and above pass unchanged, so UTF-8 sequences are kept. For example, "\r" becomes
// "\n", "\0" and 0x7F become " ". A frame may exceed kFrameText by up to the size of the last text
// appended.
void TextOut::Text(std::string_view text) {
    if (broken_)
        return;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n')
            c = c == '\r' ? '\n' : ' ';
        else if (byte == 0x7F)
            c = ' ';
        held_.push_back(c);
    }
    if (held_.size() >= kFrameText)
        Flush();
}

void TextOut::Page(std::uint32_t number) {
    // Sends the held text first, so each page's text arrives before the next Page frame.
    Flush();
    std::string payload;
    PutLength(payload, number);
    Frame(FrameType::Page, payload);
}

// cancelled_ and checks_ are reset for the next document; broken_ is not, since a failed socket
// stays failed.
void TextOut::End(EndStatus status) {
    Flush();
    const char byte = static_cast<char>(status);
    Frame(FrameType::End, std::string_view(&byte, 1));
    cancelled_ = false;
    checks_ = 0;
}

// Calls 1 to 15 return false without polling; call 16 polls with no wait. One byte is read: the
// cancel word sets cancelled_, any other byte is dropped, and 0 bytes (peer closed) marks the
// socket broken.
bool TextOut::cancelled() {
    if (cancelled_ || broken_)
        return true;
    // A poll per call costs more than the small steps between calls (an XML piece, a page).
    if (++checks_ % 16 != 0)
        return false;
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
        char word = 0;
        const ssize_t got = ::recv(socket_, &word, 1, MSG_DONTWAIT);
        if (got == 1 && word == kCancel)
            cancelled_ = true;
        else if (got == 0)
            broken_ = true;
    }
    return cancelled_ || broken_;
}

void TextOut::Flush() {
    if (held_.empty())
        return;
    Frame(FrameType::Text, held_);
    held_.clear();
}

// A 5-byte header, the type byte then the 4-byte length, followed by the payload.
void TextOut::Frame(FrameType type, std::string_view payload) {
    std::string header;
    header.push_back(static_cast<char>(type));
    PutLength(header, static_cast<std::uint32_t>(payload.size()));
    Send(header.data(), header.size());
    Send(payload.data(), payload.size());
}

// Partial sends advance through the data; EINTR is retried. MSG_NOSIGNAL makes a closed peer
// return an error instead of raising SIGPIPE. After any failure broken_ is set and every later
// send is skipped.
void TextOut::Send(const char* data, std::size_t size) {
    while (size > 0 && !broken_) {
        const ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            broken_ = true;
            return;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

} // namespace sorvane::extract
