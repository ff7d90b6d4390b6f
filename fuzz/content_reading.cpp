// SPDX-License-Identifier: GPL-3.0-or-later
// The content reader against the rule written plainly, through a real file read in pieces of any
// size: a file that starts FF FE or FE FF is UTF-16 of that order after its mark, any other file
// is its bytes, and the holes of a sparse file are their zero bytes. The keyword test fed piece by
// piece gives what MatchKeywords gives for the whole text.

#include "FuzzSupport.h"
#include "engine/ContentReading.h"
#include "engine/KeywordMatching.h"
#include "engine/Utf16Decoding.h"

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <unistd.h>

using namespace sorvane;

namespace {

// The scratch file of this process, removed when it ends.
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string p = std::string(dir) + "/sorvane-fuzz-content-" + std::to_string(::getpid());
        std::atexit([] { ::unlink(ScratchPath().c_str()); });
        return p;
    }();
    return path;
}

// Writes `head`, then a hole of `hole` bytes, then `tail`: a sparse file when the hole spans pages.
void WriteFile(const std::string& head, std::size_t hole, const std::string& tail) {
    const int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot make the scratch file");
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    const off_t tailAt = static_cast<off_t>(head.size() + hole);
    ok = ok && ::pwrite(fd, tail.data(), tail.size(), tailAt) == static_cast<ssize_t>(tail.size());
    ok = ok && ::ftruncate(fd, tailAt + static_cast<off_t>(tail.size())) == 0;
    ::close(fd);
    Check(ok, "cannot write the scratch file");
}

std::string ReferenceText(const std::string& bytes) {
    const bool little = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    const bool big = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    if (!little && !big)
        return bytes;
    // The decoder of whole pieces has its own target; here it stands for the rule.
    Utf16Decoder decoder(big);
    std::string out;
    decoder.decode(std::string_view(bytes).substr(2), out);
    decoder.finish(out);
    return out;
}

class Collector final : public TextSink {
public:
    std::string all;
    bool text(std::string_view piece) override {
        all.append(piece);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Small pieces put borders everywhere; larger ones keep the number of reads down.
    const auto pieceSize = input.ConsumeBool()
                               ? input.ConsumeIntegralInRange<std::size_t>(1, 70)
                               : input.ConsumeIntegralInRange<std::size_t>(71, 5000);
    const int relation = input.ConsumeIntegralInRange<int>(-1, 2);
    // Most files are plain; some get a hole of one to a few pages between two parts.
    const std::size_t hole = input.ConsumeIntegralInRange<int>(0, 3) == 0
                                 ? input.ConsumeIntegralInRange<std::size_t>(1, 3) * 4096 +
                                       input.ConsumeIntegralInRange<std::size_t>(0, 7)
                                 : 0;
    TextList keywords;
    const int keywordCount = input.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < keywordCount; ++i)
        keywords.push_back(LowerAscii(input.ConsumeRandomLengthString(12)));
    const std::string head = input.ConsumeRandomLengthString(300);
    const std::string tail = input.ConsumeRemainingBytesAsString();
    WriteFile(head, hole, tail);
    const std::string expected = ReferenceText(head + std::string(hole, '\0') + tail);

    NoHooks hooks;
    Collector collector;
    Check(ReadFileText(ScratchPath(), collector, hooks, pieceSize) == ReadOutcome::Ended,
          "reading ended early");
    Check(collector.all == expected, "text read in pieces differs from the rule");

    KeywordScanner scanner(relation, keywords);
    if (!scanner.decided())
        (void)ReadFileText(ScratchPath(), scanner, hooks, pieceSize);
    Check(scanner.result() == MatchKeywords(expected, relation, keywords),
          "keyword test in pieces differs from the whole text's");
    return 0;
}
