// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-extract: the text of documents (PDF, Office Open XML, OpenDocument, EPUB) for Sorvane's
// search, in a process of its own so that a document that crashes, hangs or balloons its parser
// harms no search. Started by the search with the socket of ExtractProtocol.h as standard input;
// it reads only the descriptors the search hands it, and limits of time, memory and text are set
// and watched by the search.

#include "FileVersion.h"
#include "extract/ExtractProtocol.h"
#include "extract/PdfText.h"
#include "extract/Sandbox.h"
#include "extract/TextOut.h"
#include "extract/ZipDocumentText.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::extract;

namespace {

constexpr int kSocket = STDIN_FILENO;

// The next request: its kind byte, and the descriptor sent with it (-1 when none came). False when
// the search closed the socket.
bool NextRequest(char& kind, int& fd) {
    for (;;) {
        fd = -1;
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(kSocket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        }
        kind = byte;
        return true;
    }
}

EndStatus Extract(DocumentKind kind, int fd, TextOut& out) {
    try {
        switch (kind) {
        case DocumentKind::Pdf:
            return ExtractPdf(fd, out);
        case DocumentKind::OfficeOpenXml:
        case DocumentKind::OpenDocument:
        case DocumentKind::Epub:
            return ExtractZipDocument(fd, kind, out);
        default:
            return EndStatus::Broken;
        }
    } catch (const std::bad_alloc&) {
        return EndStatus::OutOfMemory;
    } catch (...) {
        return EndStatus::Broken;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("sorvane-extract %s\n", kFileVersionText);
        return 0;
    }
    if (argc > 1) {
        std::fputs("Usage: sorvane-extract [--version]\n"
                   "Started by Sorvane's search, which hands it documents over standard input.\n",
                   stderr);
        return 2;
    }
    CloseInheritedFiles();
    QuietPdfMessages();
    WarmUpPdf();
    DropRights();

    TextOut out(kSocket);
    char kind = 0;
    int fd = -1;
    while (!out.broken() && NextRequest(kind, fd)) {
        if (fd < 0)
            continue; // a cancel word for a document already ended
        const EndStatus status = Extract(static_cast<DocumentKind>(kind), fd, out);
        ::close(fd);
        out.End(status);
    }
    return 0;
}
