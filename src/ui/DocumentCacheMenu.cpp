// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DocumentCacheMenu.h"

#include <QAction>
#include <QTimer>

#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

struct DocumentCacheMenu::Mailbox {
    std::mutex mutex;
    std::optional<std::uint64_t> size; // the measure that came back, not yet taken
    // Start bumps this, and a thread stores its size only while the round it was given is still
    // the current one.
    unsigned round = 0;                // the Start() it answers; older answers are dropped
};

DocumentCacheMenu::DocumentCacheMenu(std::shared_ptr<sorvane::DocumentTextCache> cache,
                                     QWidget* parent)
    : QMenu(parent), cache_(std::move(cache)), mailbox_(std::make_shared<Mailbox>()) {
    setObjectName(u"mnuDocumentCache"_s);
    actClearDocumentCache = addAction(u"清除文档缓存"_s);
    actClearDocumentCache->setObjectName(u"actClearDocumentCache"_s);
    connect(actClearDocumentCache, &QAction::triggered, this,
            [this] { actClearDocumentCacheClick(); });
    timer_ = new QTimer(this);
    // Looks into the mailbox every 20 ms from Start until TakeAnswer finds a size and stops it.
    timer_->setInterval(20);
    connect(timer_, &QTimer::timeout, this, [this] { TakeAnswer(); });
}

DocumentCacheMenu::~DocumentCacheMenu() = default;

QString DocumentCacheMenu::SizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + u" 字节"_s;
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1,572,864 bytes is 1536 KB, then 1.5 MB. The loop stops at TB, so larger sizes show as
    // thousands of TB.
    while (size >= 1024 && unit + 1 < std::size(units)) {
        size /= 1024;
        ++unit;
    }
    return QString::number(size, 'f', 1) + u' ' + QString::fromLatin1(units[unit]);
}

bool DocumentCacheMenu::busy() const {
    // The timer runs from Start until an answer is taken, so it is active exactly while a measure
    // or a clearing is awaited.
    return timer_->isActive();
}

void DocumentCacheMenu::PopupAt(const QPoint& global) {
    // Started before the menu shows, so the action is already disabled when it appears.
    Start(false);
    actClearDocumentCache->setText(u"清除文档缓存（正在计算大小…）"_s);
    popup(global);
}

void DocumentCacheMenu::actClearDocumentCacheClick() {
    actClearDocumentCache->setText(u"清除文档缓存（正在清除…）"_s);
    Start(true);
}

void DocumentCacheMenu::Start(bool clear) {
    actClearDocumentCache->setEnabled(false);
    unsigned round = 0;
    {
        std::lock_guard lock(mailbox_->mutex);
        // Any answer left from an earlier round is thrown away, and bumping the round makes a
        // thread that is still running drop its answer too.
        mailbox_->size.reset();
        round = ++mailbox_->round;
    }
    // The thread holds its own copies of the shared cache and mailbox, so both outlive the menu if
    // it is destroyed first.
    std::thread([cache = cache_, mailbox = mailbox_, clear, round] {
        if (clear)
            cache->Clear();
        const std::uint64_t size = cache->DiskSize();
        std::lock_guard lock(mailbox->mutex);
        if (mailbox->round == round)
            mailbox->size = size;
    }).detach();
    timer_->start();
}

void DocumentCacheMenu::TakeAnswer() {
    std::optional<std::uint64_t> size;
    {
        std::lock_guard lock(mailbox_->mutex);
        // Swapping takes the answer and leaves the mailbox empty for the next round.
        size.swap(mailbox_->size);
    }
    if (!size)
        return;
    timer_->stop();
    actClearDocumentCache->setText(u"清除文档缓存（"_s + SizeText(*size) + u"）"_s);
    // An empty cache has nothing to clear, so the action stays disabled.
    actClearDocumentCache->setEnabled(*size > 0);
}
