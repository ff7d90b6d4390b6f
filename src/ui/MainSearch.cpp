// Find, Cancel, the timer that starts a run, and what the window shows of the run.

#include "engine/KeywordMatching.h"
#include "platform/PathOpen.h"
#include "ui/Main.h"
#include "ui/ResultModel.h"
#include "ui/SearchThread.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <climits>
#include <sys/stat.h>

using namespace sorvane;

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return platform::StatPath(path, st, true) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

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
    // A stopped run still unwinding is left to itself: nothing it reports shows any more.
    DropRun();
    stopFlag = false;
    btnCancel->setEnabled(true);
    btnFind->setEnabled(false);
    pBar->setValue(0);
    model->clear(0);
    if (AddUniqueText(folder, pathList)) {
        cmbPath->addItem(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())),
                         QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
    }
    // The run searches the folder checked here, whatever the box holds when the timer fires.
    armedFolder = folder;
    Timer1->start();
}

void TfrmMain::btnCancelClick() {
    stopFlag = true;
    btnCancel->setEnabled(false);
    btnFind->setEnabled(true);
    if (!search)
        return; // armed: the run starts, sees the flag and ends at once
    search->stop();
    // A run answers within milliseconds; one held in the kernel is not waited for.
    cancelGrace->start();
}

void TfrmMain::Timer1Timer() {
    Timer1->stop();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    running = true;

    SearchInputs inputs;
    inputs.folder = armedFolder;
    inputs.patterns = txtFilter->text().toUtf8().toStdString();
    inputs.keywords = txtKey->text().toUtf8().toStdString();
    inputs.relation = cmbRef->currentIndex();
    inputs.depth = txtLevel->text().toInt();
    if (prepareSearch)
        prepareSearch(inputs);
    auto run = std::make_shared<SearchRun>(std::move(inputs));
    if (run->keywordsBlank())
        panel0->setText(QStringLiteral("==关键字为空时，查找所有文件!"));

    shown = ShownRun{};
    ++shownRun;
    search = std::make_unique<SearchThread>(std::move(run));
    if (stopFlag)
        search->stop();
    reportTimer->start();
}

void TfrmMain::TakeReports() {
    if (!search)
        return;
    SearchReport report = search->take();
    // The list and the bar signal their changes, and a signal may start another run: from then
    // on this report is no longer the window's to show.
    const std::uint64_t reportOf = shownRun;
    const auto stillShown = [this, reportOf] { return shownRun == reportOf; };
    if (!shown.collectionDone) {
        if (report.collected > shown.collected) {
            shown.collected = report.collected;
            panel0->setText(QStringLiteral("请稍等,正在检索目录...[%1]").arg(report.collected));
        }
        if (report.collectionDone) {
            ShowCollectedCount(report.collectionCount);
            SearchRun& run = search->run();
            keyList = run.keywords();
            model->setFiles(run.files(), run.root().size());
            if (!stillShown())
                return;
            pBar->setRange(
                0, static_cast<int>(std::min<std::int64_t>(report.collectionCount, INT_MAX)));
            pBar->setValue(0);
            pBar->show();
            if (!stillShown())
                return;
        }
    }
    for (const auto& [first, end] : report.passed)
        for (std::uint32_t file = first; file < end; ++file)
            model->append(file);
    if (report.passedCount > 0) {
        shown.listed += static_cast<std::int64_t>(report.passedCount);
        panel1->setText(QStringLiteral("其中 %1 个文件批配关键字").arg(shown.listed));
    }
    // The list lays out every row again when rows are added (about 30 ns a row): a long list
    // takes new rows less often, so that doing so stays a small part of the window's time. The
    // first row shows at once, and the last ones at the end.
    const qint64 flushEvery = std::max<qint64>(20, model->rowCount() / 5000);
    if (model->totalRows() > static_cast<std::size_t>(model->rowCount()) &&
        (model->rowCount() == 0 || report.finished || sinceFlush.elapsed() >= flushEvery)) {
        model->flush();
        sinceFlush.start();
        if (!stillShown())
            return;
    }
    if (shown.collectionDone) {
        pBar->setValue(static_cast<int>(std::min<std::size_t>(report.tested, INT_MAX)));
        if (!stillShown())
            return;
    }
    if (report.finished)
        FinishRun(!report.completed);
}

void TfrmMain::ShowCollectedCount(std::int64_t count) {
    shown.collectionDone = true;
    shown.collected = count;
    SetPanelWidths(140, 195);
    if (count == 0) {
        panel0->setText(QStringLiteral("没有找到匹配的文件"));
    } else {
        panel0->setText(QStringLiteral("共有 %1 个文件").arg(count));
        SetPanelWidths(100, 235);
    }
}

void TfrmMain::FinishRun(bool stopped) {
    if (!shown.collectionDone) {
        // Left behind during its collection: what it had counted is what it found.
        ShowCollectedCount(shown.collected);
    }
    const std::uint64_t endOf = shownRun;
    model->flush();
    if (shownRun != endOf)
        return; // a signal of the list started another run, which has its own end
    if (shown.collected > 0 && shown.listed == 0)
        panel1->setText(QStringLiteral("没有找到批配关键字的文件"));
    panel2->setText(stopped || stopFlag ? QStringLiteral("取消") : QStringLiteral("完成"));
    DropRun();
    RestoreIdleState();
}

void TfrmMain::DropRun() {
    ++shownRun;
    search.reset();
    reportTimer->stop();
    cancelGrace->stop();
    if (running) {
        // The hourglass of a run that was left behind before its end.
        QGuiApplication::restoreOverrideCursor();
        running = false;
    }
}

void TfrmMain::CancelGraceEnded() {
    if (search)
        FinishRun(true);
}

void TfrmMain::RestoreIdleState() {
    pBar->hide();
    btnFind->setEnabled(true);
    btnCancel->setEnabled(false);
    stopFlag = false;
}

void TfrmMain::RelationChanged(int relation) {
    if (search)
        search->run().setRelation(relation);
}
