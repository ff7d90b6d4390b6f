// Find, Cancel and the run that the timer starts.

#include "engine/ContentPrefetch.h"
#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"
#include "engine/SearchHooks.h"
#include "ui/Main.h"
#include "ui/ResultModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <optional>
#include <sys/stat.h>
#include <time.h>

#include "platform/PathOpen.h"

using namespace sorvane;

namespace {

// How long the engine may work between two turns of the message loop: short enough that the
// window answers at once, long enough that a million entries cost no measurable pumping.
constexpr qint64 kPumpSliceMs = 15;

// Milliseconds of a clock that costs a few nanoseconds to read and is exact to a few
// milliseconds, plenty for a slice: the engine asks whether to pump before every entry.
qint64 CoarseMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return platform::StatPath(path, st, true) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The window's side of a running search: time-sliced message pumping, the stop flag, and the
// running texts, which are written only when the window gets to show them.
class RunHooks final : public SearchHooks {
public:
    RunHooks(TfrmMain& window, ResultModel& model)
        : window(window), model(model), sliceStart(CoarseMilliseconds()) {}

    void pump() override {
        if (CoarseMilliseconds() - sliceStart < kPumpSliceMs)
            return;
        pumpNow();
    }
    void pumpNow() {
        showProgress();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        sliceStart = CoarseMilliseconds();
    }
    bool stopRequested() const override { return window.stopFlag; }
    void collected(std::int64_t count) override {
        collectedCount = count;
        collecting = true;
    }
    // The run's own count text replaces the collection's: a late progress text must not.
    void collectionDone() { collecting = false; }

    // The run's counts, shown at the next pump.
    std::int64_t listed = 0;
    std::int64_t tested = 0;
    bool testing = false;

    void showProgress() {
        if (collecting) {
            window.panel0->setText(
                QStringLiteral("请稍等,正在检索目录...[%1]").arg(collectedCount));
            collecting = false;
        }
        if (testing) {
            window.pBar->setValue(static_cast<int>(tested));
            if (listed > 0 && listed != shownListed) {
                window.panel1->setText(QStringLiteral("其中 %1 个文件批配关键字").arg(listed));
                shownListed = listed;
            }
            model.flush();
        }
    }

private:
    TfrmMain& window;
    ResultModel& model;
    qint64 sliceStart;
    std::int64_t collectedCount = 0;
    std::int64_t shownListed = 0;
    bool collecting = false;
};

std::string TfrmMain::FolderText() const {
    const QString text = cmbPath->currentText();
    const int index = cmbPath->currentIndex();
    if (index >= 0 && cmbPath->itemText(index) == text) {
        const QVariant bytes = cmbPath->itemData(index, Qt::UserRole);
        if (bytes.typeId() == QMetaType::QByteArray)
            return bytes.toByteArray().toStdString();
    }
    return text.toUtf8().toStdString();
}

void TfrmMain::btnFindClick() {
    panel0->setText(QString());
    panel1->setText(QString());
    panel2->setText(QStringLiteral("查找"));
    SetPanelWidths(190, 145);

    const std::string folder = FolderText();
    if (IsBlank(folder)) {
        panel0->setText(QStringLiteral("==路径不能为空!"));
        return;
    }
    if (!IsFolder(folder)) {
        panel0->setText(QStringLiteral("==非法路径!"));
        return;
    }
    if (running) {
        // The stopped run is still unwinding inside the message pump: keep its stop flag set and
        // arm the new one when it has ended.
        findPending = true;
        pendingFolder = folder;
        btnCancel->setEnabled(true);
        btnFind->setEnabled(false);
        return;
    }
    ArmSearch(folder);
}

void TfrmMain::ArmSearch(const std::string& folder) {
    stopFlag = false;
    btnCancel->setEnabled(true);
    btnFind->setEnabled(false);
    pBar->setValue(0);
    model->clear(0);
    if (AddUniqueText(folder, pathList)) {
        cmbPath->addItem(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())),
                         QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
    }
    Timer1->start();
}

void TfrmMain::btnCancelClick() {
    if (findPending) {
        // The waiting Find is withdrawn; the old run goes on unwinding.
        findPending = false;
        pendingFolder.clear();
    }
    stopFlag = true;
    btnCancel->setEnabled(false);
    btnFind->setEnabled(true);
}

void TfrmMain::Timer1Timer() {
    Timer1->stop();
    running = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        RunSearch();
    } catch (...) {
        // The run ends early; the window still goes back to its idle state below.
    }
    RestoreIdleState();
}

void TfrmMain::RunSearch() {
    std::string keyText = txtKey->text().toUtf8().toStdString();
    LowerAsciiInPlace(keyText);
    if (IsBlank(keyText))
        panel0->setText(QStringLiteral("==关键字为空时，查找所有文件!"));

    // The folder is searched as typed: file names are case-sensitive here.
    const std::string root = FolderText();

    std::string patternText = txtFilter->text().toUtf8().toStdString();
    LowerAsciiInPlace(patternText);
    if (IsBlank(patternText))
        patternText.assign(1, '*');

    const int depth = txtLevel->text().toInt();

    RunHooks hooks(*this, *model);
    std::vector<FileFullInfo> files;
    // The list shows a size when its row is shown: a stat of every file would cost more than
    // the walk itself.
    const std::int64_t collectedCount =
        CollectFiles(root, patternText, depth, files, hooks, FileSizes::Later);
    hooks.collectionDone();

    SetPanelWidths(140, 195);
    if (collectedCount == 0) {
        panel0->setText(QStringLiteral("没有找到匹配的文件"));
    } else {
        panel0->setText(QStringLiteral("共有 %1 个文件").arg(collectedCount));
        SetPanelWidths(100, 235);
    }
    hooks.pumpNow();

    keyList.clear();
    SplitList(keyText, keyList);

    model->clear(root.size());
    pBar->setRange(0, static_cast<int>(std::min<std::size_t>(files.size(), INT_MAX)));
    pBar->setValue(0);
    pBar->show();
    hooks.testing = true;

    // Worker threads read the files ahead of this loop; the loop still takes them in list order.
    std::optional<ContentPrefetch> contents;
    if (!keyList.empty()) {
        PrefetchOptions options;
        options.relation = cmbRef->currentIndex();
        contents.emplace(files, keyList, std::move(options));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (stopFlag)
            break;
        ++hooks.tested;
        // The relation is read for every file: a change during the run applies from here on.
        const bool passes =
            !contents || contents->test(i, cmbRef->currentIndex(), hooks) == FileVerdict::Passes;
        if (passes) {
            // The run needs the record no more once it is tested: the row takes its path.
            model->append(std::move(files[i].fullPath), files[i].fileSize);
            ++hooks.listed;
        }
        // The first row found shows at once; the others with the next turn of the message loop.
        if (passes && hooks.listed == 1)
            hooks.pumpNow();
        else
            hooks.pump();
    }
    hooks.showProgress();
    model->flush();

    if (collectedCount > 0 && hooks.listed == 0)
        panel1->setText(QStringLiteral("没有找到批配关键字的文件"));
    panel2->setText(stopFlag ? QStringLiteral("取消") : QStringLiteral("完成"));
}

void TfrmMain::RestoreIdleState() {
    pBar->hide();
    btnFind->setEnabled(true);
    btnCancel->setEnabled(false);
    stopFlag = false;
    QGuiApplication::restoreOverrideCursor();
    running = false;
    if (findPending) {
        findPending = false;
        std::string folder = std::move(pendingFolder);
        pendingFolder.clear();
        ArmSearch(folder);
    }
}
