#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu of chkDocuments: "清除文档缓存" with the size of the cache of documents' text
// (engine/DocumentTextCache.h), measured each time the menu opens.
//
// Measuring lists the cache's folder and emptying it removes its files: both run on a thread of
// their own, as the window thread makes no disk call, and their answers come back through a
// mailbox that the menu looks into on its own timer. A thread let go when the window closes
// finishes by itself.

#include "engine/DocumentTextCache.h"

#include <QMenu>

#include <cstdint>
#include <memory>

class QAction;
class QTimer;

class DocumentCacheMenu : public QMenu {
    Q_OBJECT

public:
    DocumentCacheMenu(std::shared_ptr<sorvane::DocumentTextCache> cache, QWidget* parent);
    ~DocumentCacheMenu() override;

    // "清除文档缓存（1.5 MB）"; disabled while the size is being measured and when it is empty.
    QAction* actClearDocumentCache = nullptr;

    // Opens the menu at `global` (screen coordinates) and measures the cache.
    void PopupAt(const QPoint& global);
    // Empties the cache, then measures it again.
    void actClearDocumentCacheClick();
    // True while a measure or a clearing runs (tests).
    bool busy() const;

    // "0 字节", "512 字节", "12.3 KB", "1.5 MB", "1.0 GB" (powers of 1024).
    static QString SizeText(std::uint64_t bytes);

private:
    struct Mailbox;
    // Runs `clear` (if asked) and the measure on a thread; the answer goes to the mailbox.
    void Start(bool clear);
    void TakeAnswer();

    std::shared_ptr<sorvane::DocumentTextCache> cache_;
    std::shared_ptr<Mailbox> mailbox_;
    QTimer* timer_ = nullptr;
};
