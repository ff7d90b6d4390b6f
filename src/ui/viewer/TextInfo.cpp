#include "ui/viewer/TextInfo.h"

#include "ui/AppIcon.h"
#include "ui/DisplayText.h"
#include "ui/viewer/TextLoading.h"
#include "ui/viewer/TextView.h"
#include "ui/viewer/TextViewAccessible.h"

#include <QLabel>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <exception>

using namespace sorvane::ui;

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
    // The only panel, so it reaches the right edge of the bar.
    StatusBar1->addWidget(panel0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rveInfo);
    layout->addWidget(StatusBar1);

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

void TfrmText::StopLoading() {
    if (load_)
        load_->Stop();
    load_.reset();
}

void TfrmText::Fail() {
    StopLoading();
    panel0->setText(QStringLiteral("读取文件发生错误！"));
}

void TfrmText::FormShow() {
    setWindowTitle(QStringLiteral("文件信息 ") + PathDisplayText(fileName));
    panel0->setText(QStringLiteral("正在加载文件信息..."));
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
        const int firstStyle = textStyleCount();
        std::vector<QColor> colors;
        pendingStyles_.clear();
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            TextStyle style;
            style.backColor = highlightColors[i % highlightColors.size()];
            pendingStyles_.push_back(style);
            colors.push_back(*style.backColor);
        }
        rveInfo->SetKeywordColors(std::move(colors));
        rveInfo->Reset(std::make_shared<const KeywordHighlighter>(keywords, firstStyle, false));
        load_ =
            TextLoad::Start({fileName, textDescriptor}, std::move(keywords), this, "TakeBatches");
    } catch (const std::exception&) {
        Fail();
    }
}

void TfrmText::TakeBatches() {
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
            rveInfo->Append(batch);
            if (!batch.finished)
                continue;
            StopLoading();
            // The last occurrence of the last keyword (or the first of the line asked for) ends
            // selected, unless the user has moved on meanwhile.
            if (!rveInfo->userActed()) {
                const ViewerText& text = rveInfo->text();
                std::optional<Occurrence> shown = text.lastOfLastKeyword();
                if (startLine >= 0) {
                    const int line = std::min(startLine, text.lineCount() - 1);
                    shown = text.FindOccurrence(line, 0, false);
                    if (!shown || shown->line != line)
                        shown = Occurrence{line, 0, 0, 0};
                }
                if (shown)
                    rveInfo->SetSelection({shown->line, shown->start},
                                          {shown->line, shown->start + shown->length});
                else
                    rveInfo->SetSelection({0, 0}, {0, 0});
            }
            panel0->setText(QStringLiteral(" 共有 %1 个匹配项")
                                .arg(static_cast<qulonglong>(rveInfo->text().occurrenceCount())));
            return;
        }
    } catch (const std::exception&) {
        Fail();
    }
}
