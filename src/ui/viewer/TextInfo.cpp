// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/TextInfo.h"

#include "ui/AppIcon.h"
#include "ui/DisplayText.h"
#include "ui/viewer/TextLoading.h"
#include "ui/viewer/TextView.h"
#include "ui/viewer/TextViewAccessible.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <exception>

using namespace sorvane::ui;

// Builds the text view, a status bar with a message panel and an encoding panel, and an encoding
// menu. Nothing is read here: the file loads only when the program shows the dialog.
TfrmText::TfrmText(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmText"));
    setWindowTitle(QStringLiteral("frmText"));
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPixelSize(11);
    setFont(formFont);
    setWindowIcon(QIcon(AppIcon().pixmap(16, 16)));

    InstallTextViewAccessibility();
    rveInfo = new TextView(this);
    rveInfo->setObjectName(QStringLiteral("rveInfo"));
    QFont textFont = RVStyle1.TextStyles[kPlainTextStyle].font();
    // Glyphs the Latin font lacks come from a Chinese font in its Simplified forms.
    textFont.setFamilies({textFont.family(), QStringLiteral("Noto Sans CJK SC")});
    rveInfo->SetTextFont(textFont);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    panel0 = new QLabel(StatusBar1);
    panel0->setObjectName(QStringLiteral("panel0"));
    panel0->setMinimumWidth(50);
    StatusBar1->addWidget(panel0, 1);
    panelEncoding = new QLabel(StatusBar1);
    panelEncoding->setObjectName(QStringLiteral("panelEncoding"));
    StatusBar1->addPermanentWidget(panelEncoding);

    auto* menuBar = new QMenuBar(this);
    mnuEncoding = menuBar->addMenu(QStringLiteral("编码"));
    mnuEncoding->setObjectName(QStringLiteral("mnuEncoding"));
    encodingActions_ = new QActionGroup(this);
    // Each encoding gets one checkable action in a group. The action's data holds the encoding as
    // an int, so ShowEncoding can match it. Choosing an action stores that encoding and loads the
    // file again with it forced.
    for (const sorvane::TextEncoding encoding : sorvane::kTextEncodings) {
        QAction* action = mnuEncoding->addAction(QString::fromLatin1(EncodingName(encoding)));
        action->setCheckable(true);
        action->setData(static_cast<int>(encoding));
        encodingActions_->addAction(action);
        connect(action, &QAction::triggered, this, [this, encoding] {
            chosenEncoding_ = encoding;
            StartLoading();
        });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(rveInfo);
    layout->addWidget(StatusBar1);

    // Keyword i takes colour i modulo eight: keyword 8 shares fuchsia with keyword 0, and keyword
    // 7 takes the palette's Midlight.
    highlightColors = {
        QColor(255, 0, 255),   // fuchsia
        QColor(0, 255, 0),     // lime
        QColor(0, 255, 255),   // aqua
        QColor(166, 202, 240), // sky blue
        QColor(192, 220, 192), // money green
        QColor(255, 0, 0),     // red
        QColor(0, 0, 255),     // blue
        // The 3-D light colour: a platform palette fills Midlight from it, while Light is the
        // brighter button highlight.
        palette().color(QPalette::Midlight),
    };

    resize(592, 330);
    move(216, 331);
}

// Ends any pass over the file that is still running.
TfrmText::~TfrmText() {
    StopLoading();
}

void TfrmText::showEvent(QShowEvent* event) {
    // Only the show asked for by the program loads the file; a window system restoring the
    // window does not.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmText::hideEvent(QHideEvent* event) {
    // Closing the viewer ends the pass over the file.
    if (!event->spontaneous())
        StopLoading();
    QDialog::hideEvent(event);
}

// With no load this only clears the empty pointer.
void TfrmText::StopLoading() {
    if (load_)
        load_->Stop();
    load_.reset();
}

// Lines already appended stay in the view; the message panel shows the error.
void TfrmText::Fail() {
    StopLoading();
    panel0->setText(QStringLiteral("读取文件发生错误！"));
}

// startLine is taken once into shownStartLine_ and then cleared, so a later show with no new
// startLine places no line. Clearing chosenEncoding_ lets the load pick the encoding again.
void TfrmText::FormShow() {
    setWindowTitle(QStringLiteral("文件信息 ") + PathDisplayText(fileName));
    chosenEncoding_.reset();
    shownStartLine_ = startLine;
    startLine = -1;
    StartLoading();
}

void TfrmText::ShowEncoding(sorvane::TextEncoding encoding) {
    panelEncoding->setText(QString::fromLatin1(EncodingName(encoding)));
    for (QAction* action : encodingActions_->actions())
        action->setChecked(action->data().toInt() == static_cast<int>(encoding));
}

// Starts again from nothing: the old pass is stopped and the view is emptied before the new
// highlighter and load are made. Keywords are turned from UTF-8 into UTF-16 units for both of
// them. Any exception during setup shows as a read error.
void TfrmText::StartLoading() {
    panel0->setText(QStringLiteral("正在加载文件信息..."));
    panelEncoding->clear();
    // A file decoded anew is placed at the same line again.
    startPlaced_ = false;
    StopLoading();
    rveInfo->Reset(nullptr);
    try {
        std::vector<std::u16string> keywords;
        keywords.reserve(keyList.size());
        for (const std::string& key : keyList) {
            const QString display =
                QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
            keywords.emplace_back(reinterpret_cast<const char16_t*>(display.constData()),
                                  static_cast<std::size_t>(display.size()));
        }
        // One highlight style per keyword, found or not, appended once the file is loaded.
        std::vector<QColor> colors;
        pendingStyles_.clear();
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            TextStyle style;
            style.backColor = highlightColors[i % highlightColors.size()];
            pendingStyles_.push_back(style);
            colors.push_back(*style.backColor);
        }
        rveInfo->SetKeywordColors(std::move(colors));
        rveInfo->Reset(std::make_shared<const KeywordHighlighter>(keywords, false));
        // The load is handed this dialog and the name "TakeBatches", the method below that takes
        // its batches.
        load_ = TextLoad::Start({fileName, textDescriptor}, std::move(keywords), this,
                                "TakeBatches", documents, chosenEncoding_);
    } catch (const std::exception&) {
        Fail();
    }
}

void TfrmText::PlaceStartLine(bool finished) {
    if (shownStartLine_ < 0 || startPlaced_ || rveInfo->userActed())
        return;
    const ViewerText& text = rveInfo->text();
    // The line's occurrences come with it; the lines before the last may still be decoded anew.
    if (!finished && text.lineCount() <= shownStartLine_ + 1)
        return;
    const int line = std::min(shownStartLine_, text.lineCount() - 1);
    // FindOccurrence may return one on a later line; only one on this line is selected, otherwise
    // a caret is put at the line's start.
    const std::optional<Occurrence> first = text.FindOccurrence(line, 0, false);
    if (first && first->line == line)
        rveInfo->SetSelection({line, first->start}, {line, first->start + first->length});
    else
        rveInfo->SetSelection({line, 0}, {line, 0});
    startPlaced_ = true;
}

// Each batch first adds the pending highlight styles to the sheet, which only the first batch
// finds since the list is then cleared. It then appends its lines. After the finished batch the
// load is dropped and the method returns; a failed batch ends everything at once.
void TfrmText::TakeBatches() {
    // With no load running, after a stop or a failure, a call does nothing.
    if (!load_)
        return;
    try {
        for (TextBatch& batch : load_->TakeBatches()) {
            if (batch.failed) {
                Fail();
                return;
            }
            for (const TextStyle& style : pendingStyles_)
                RVStyle1.AddTextStyle(style);
            pendingStyles_.clear();
            if (batch.reset)
                startPlaced_ = false; // the lines come again, decoded anew
            rveInfo->Append(batch);
            // Read back after each batch from the text the view now holds, and the matching menu
            // action is checked.
            ShowEncoding(rveInfo->text().encoding());
            PlaceStartLine(batch.finished);
            if (!batch.finished)
                continue;
            StopLoading();
            // The last occurrence of the last keyword ends selected, unless the user has moved
            // on meanwhile or a start line was asked for.
            if (!rveInfo->userActed() && shownStartLine_ < 0) {
                if (const auto& last = rveInfo->text().lastOfLastKeyword())
                    rveInfo->SetSelection({last->line, last->start},
                                          {last->line, last->start + last->length});
                else
                    rveInfo->SetSelection({0, 0}, {0, 0});
            }
            // The message panel ends with the total number of occurrences found in the file.
            panel0->setText(QStringLiteral(" 共有 %1 个匹配项")
                                .arg(static_cast<qulonglong>(rveInfo->text().occurrenceCount())));
            return;
        }
    } catch (const std::exception&) {
        Fail();
    }
}
