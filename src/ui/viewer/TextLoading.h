#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's pass over a file, on a thread of its own: the test that tells UTF-16 text from
// narrow text, then one reading of the file in pieces that cuts it into lines, counts the
// characters and keyword occurrences of each block of lines, and hands the blocks to the window in
// batches. Nothing of the file is kept but that index: the window reads what it shows from the
// file.
//
// Narrow text is decoded by the encoding its start shows (DetectEncoding, from the engine): UTF-8,
// or the most likely of GB18030, Big5, Shift_JIS, EUC-JP, EUC-KR, windows-1252, ISO-8859-1,
// windows-1251 and KOI8-R; UTF-16 by the test below. The caller may choose the encoding instead.
// A start of plain ASCII decides nothing: when the first line that is not UTF-8 shows another
// encoding, a batch says so and the blocks come again from the first, decoded with it.

#include "ui/viewer/ViewerText.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::ui {

// Outcome of the UTF-16 test. Only rvutYes selects the UTF-16 load.
enum TRVUnicodeTestResult { rvutNo, rvutYes, rvutProbably, rvutError, rvutEmpty };

// The UTF-16 test on a file of `fileSize` bytes whose first bytes are `head` (at least
// min(fileSize, kUtf16TestBytes) of them, Utf16Decoding.h):
//   0 bytes -> rvutEmpty;  odd size -> rvutNo;  FF FE or FE FF first -> rvutYes;
//   a 00 among the next min(size - 2, 500) bytes -> rvutYes;  otherwise rvutProbably.
TRVUnicodeTestResult TestUnicodeBytes(std::string_view head, std::uint64_t fileSize);

// What the viewer shows: a file by its path, or a descriptor open for reading (a text made
// elsewhere, for example), which the load takes a duplicate of.
struct TextOrigin {
    std::string path;
    int descriptor = -1;
};

// One load, shared by the window and the loading thread. The window may drop its share at any
// time (closing the viewer, the next show); the thread then stops at its next piece.
class TextLoad {
public:
    // Starts loading on a detached thread. Keywords (UTF-16) are counted by the viewer's rule.
    // `receiver` gets a queued call of its slot `method` (no arguments) whenever batches are
    // waiting. With `documents`, a document (engine/DocumentText.h) shows its text, as a UTF-8
    // file, page lines included; one whose text cannot be read shows its bytes. `encoding`:
    // decode with this one instead of the one the file's start shows.
    static std::shared_ptr<TextLoad> Start(const TextOrigin& origin,
                                           std::vector<std::u16string> keywords, QObject* receiver,
                                           const char* method, bool documents = true,
                                           std::optional<TextEncoding> encoding = std::nullopt);

    // Asks the thread to stop and to call nobody any more. Never waits for it.
    void Stop();
    // The batches handed over since the last call.
    std::vector<TextBatch> TakeBatches();

    // For the thread.
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    bool documents() const { return documents_; }
    void Hand(TextBatch batch);

private:
    std::atomic<bool> stop_{false};
    bool documents_ = true; // set before the thread starts
    std::mutex mutex_;
    std::vector<TextBatch> batches_;
    QObject* receiver_ = nullptr; // guarded by mutex_; cleared by Stop()
    const char* method_ = nullptr;
    bool called_ = false; // a call to the receiver is on its way
};

} // namespace sorvane::ui
