// SPDX-License-Identifier: GPL-3.0-or-later
// Find, Cancel, the timer that starts a run, and what the window shows of the run.

#include "engine/KeywordMatching.h"
#include "ui/FilterRow.h"
#include "ui/FolderCheck.h"
#include "ui/Main.h"
#include "ui/ResultModel.h"
#include "ui/SearchThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <climits>

using namespace sorvane;

namespace {

// A folder that has not answered Find's check by then is said not to answer.
constexpr qint64 kFolderAnswerMs = 1000;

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

void TfrmMain::ShowFindStart() {
    panel0->setText(QString());
    panel1->setText(QString());
    panel2->setText(QStringLiteral("查找"));
    SetPanelWidths(190, 145);
}

void TfrmMain::btnFindClick() {
    ShowFindStart();
    const std::string folder = FolderText();
    if (IsBlank(folder)) {
        findCheck.reset();
        panel0->setText(QStringLiteral("==路径不能为空!"));
        return;
    }
    // The rest waits for the answer; a check asked before is let go.
    findCheck = std::make_unique<FolderCheck>(folder);
    findCheckAge.start();
    findCheckLate = false;
    LookForCheckAnswers();
}

void TfrmMain::FindChecked(bool isFolder) {
    // The folder checked here is the one the run searches, whatever the box holds by then.
    const std::string folder = findCheck->path();
    findCheck.reset();
    // Whatever showed while the check waited gives way to Find's own texts.
    ShowFindStart();
    if (findCheckLate)
        btnCancel->setEnabled(false);
    findCheckLate = false;
    if (!isFolder) {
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
    armedFolder = folder;
    Timer1->start();
}

void TfrmMain::LookForCheckAnswers() {
    if (!findCheck && !chooserCheck) {
        checkTimer->stop();
        return;
    }
    // Answers come within a millisecond or two; one that is late is looked for less often.
    checkTimer->start(findCheckLate && !chooserCheck ? 50 : 2);
}

void TfrmMain::TakeCheckAnswers() {
    if (findCheck) {
        const FolderCheck::Answer answer = findCheck->answer();
        if (answer != FolderCheck::Answer::Pending) {
            FindChecked(answer == FolderCheck::Answer::Folder);
        } else if (!findCheckLate && findCheckAge.elapsed() >= kFolderAnswerMs) {
            findCheckLate = true;
            panel0->setText(QStringLiteral("==路径无响应!"));
            btnCancel->setEnabled(true);
        }
    }
    if (chooserCheck) {
        const FolderCheck::Answer answer = chooserCheck->answer();
        if (answer != FolderCheck::Answer::Pending ||
            chooserCheckAge.elapsed() >= kFolderAnswerMs) {
            // A start folder that does not answer is dropped, as one that does not exist.
            const QString start = answer == FolderCheck::Answer::Folder ? chooserStart : QString();
            chooserCheck.reset();
            // Opened once this look is over: the chooser is modal.
            QTimer::singleShot(0, this, [this, start] { ShowFolderChooser(start); });
        }
    }
    LookForCheckAnswers();
}

void TfrmMain::btnCancelClick() {
    if (findCheck) {
        // Find's check of a folder that does not answer is let go: idle again at once.
        findCheck.reset();
        findCheckLate = false;
        LookForCheckAnswers();
        panel2->setText(QStringLiteral("取消"));
        btnCancel->setEnabled(false);
        btnFind->setEnabled(true);
        return;
    }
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
    // A listed file modified after this has changed since the search (its lines say so).
    runStartedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();

    SearchInputs inputs;
    inputs.folder = armedFolder;
    inputs.patterns = txtFilter->text().toUtf8().toStdString();
    inputs.keywords = txtKey->text().toUtf8().toStdString();
    inputs.relation = cmbRef->currentIndex();
    inputs.depth = txtLevel->text().toInt();
    if (btnMore->isChecked())
        inputs.filters = filterRow->filters(QDateTime::currentDateTime());
    inputs.documents = chkDocuments->isChecked();
    if (inputs.documents)
        inputs.documentCache = documentCache;
    if (prepareSearch)
        prepareSearch(inputs);
    const bool filtered = inputs.filters.any();
    auto run = std::make_shared<SearchRun>(std::move(inputs));
    if (run->keywordsBlank())
        panel0->setText(QStringLiteral("==关键字为空时，查找所有文件!"));

    shown = ShownRun{};
    shown.filtered = filtered;
    ++shownRun;
    // A Cancel before the timer fired stops the run before its thread begins, not after.
    search = std::make_unique<SearchThread>(std::move(run), stopFlag);
    reportTimer->start();
}

void TfrmMain::TakeReports() {
    // While Find's check waits, a stopped run's reports wait too: Find may yet leave it behind.
    if (!search || findCheck)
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
            keyDocuments = run.documents();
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
    panel2->setText(stopped || stopFlag ? QStringLiteral("取消")
                    : shown.filtered    ? QStringLiteral("完成（已筛选）")
                                        : QStringLiteral("完成"));
    DropRun();
    RestoreIdleState();
    ReportCacheProblem();
}

void TfrmMain::ReportCacheProblem() {
    if (!documentCache)
        return;
    const std::string problem = documentCache->takeProblem();
    if (problem.empty())
        return;
    // Not modal: the window goes on working while the message stands.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("文档缓存无法写入，文档内容将每次重新读取。\n") +
                                    QString::fromStdString(problem),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("msgDocumentCache"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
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
    if (search && findCheck)
        cancelGrace->start(); // Find's check comes first: it may leave the run behind
    else if (search)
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
