#pragma once
// The viewer's pass over a file, on a thread of its own: the test that tells UTF-16 text from
// narrow text, then one reading of the file in pieces that cuts it into lines, counts the
// characters and keyword occurrences of each block of lines, and hands the blocks to the window in
// batches. Nothing of the file is kept but that index: the window reads what it shows from the
// file.
//
// Narrow text is decoded as UTF-8 when the whole file is valid UTF-8, else as GB18030 when the
// whole file is valid GB18030 (Chinese files from systems whose narrow text is GBK), else as UTF-8
// with U+FFFD for each invalid byte, so ASCII text and keywords always come through. Until the
// pass has seen the whole file the lines are decoded by what the bytes so far allow; when a later
// byte changes the choice, a batch says so and the blocks come again from the first.

#include "ui/viewer/ViewerText.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::ui {

// Outcome of the UTF-16 test. Only rvutYes selects the UTF-16 load.
enum TRVUnicodeTestResult { rvutNo, rvutYes, rvutProbably, rvutError, rvutEmpty };

// The UTF-16 test on a file of `fileSize` bytes whose first bytes are `head` (at least
// min(fileSize, kUnicodeTestBytes) of them):
//   0 bytes -> rvutEmpty;  odd size -> rvutNo;  FF FE or FE FF first -> rvutYes;
//   a 00 among the next min(size - 2, 500) bytes -> rvutYes;  otherwise rvutProbably.
inline constexpr std::size_t kUnicodeTestBytes = 502;
TRVUnicodeTestResult TestUnicodeBytes(std::string_view head, std::uint64_t fileSize);

// Files whose size says 0 (/proc, /sys) are read this far at most: some never end. They are kept
// in memory, as they read differently every time.
inline constexpr std::size_t kUnsizedReadLimit = std::size_t{16} << 20;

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
    // waiting.
    static std::shared_ptr<TextLoad> Start(const TextOrigin& origin,
                                           std::vector<std::u16string> keywords, QObject* receiver,
                                           const char* method);

    // Asks the thread to stop and to call nobody any more. Never waits for it.
    void Stop();
    // The batches handed over since the last call.
    std::vector<TextBatch> TakeBatches();

    // For the thread.
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    void Hand(TextBatch batch);

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<TextBatch> batches_;
    QObject* receiver_ = nullptr; // guarded by mutex_; cleared by Stop()
    const char* method_ = nullptr;
    bool called_ = false; // a call to the receiver is on its way
};

} // namespace sorvane::ui
