#include "ui/TextInfo.h"

#include "ui/AppIcon.h"
#include "ui/DisplayText.h"
#include "ui/TextLoading.h"

#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <exception>

using namespace sorvane::ui;

namespace {

// Keeps an edit block open while it lives; a failure midway still closes it, so the highlights
// made so far are shown.
class EditBlock {
public:
    explicit EditBlock(QTextCursor& cursor) : cursor_(cursor) { cursor_.beginEditBlock(); }
    ~EditBlock() { cursor_.endEditBlock(); }
    EditBlock(const EditBlock&) = delete;
    EditBlock& operator=(const EditBlock&) = delete;

private:
    QTextCursor& cursor_;
};

} // namespace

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

    rveInfo = new QPlainTextEdit(this);
    rveInfo->setObjectName(QStringLiteral("rveInfo"));
    rveInfo->setFont(RVStyle1.TextStyles[kPlainTextStyle].font());
    // Paragraph style 0 never wraps: a long line runs on to the right and scrolls sideways.
    rveInfo->setLineWrapMode(RVStyle1.ParaStyles[0].noWrap ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
    SetDocument(NewDocument());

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

void TfrmText::showEvent(QShowEvent* event) {
    // Only the show asked for by the program loads the file; a window system restoring the
    // window does not.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmText::FormShow() {
    setWindowTitle(QStringLiteral("文件信息 ") + PathDisplayText(fileName));
    panel0->setText(QStringLiteral("正在加载文件信息..."));
    try {
        SetDocument(NewDocument());
        LoadedText text;
        const bool loaded = RV_TestFileUnicode(fileName) == rvutYes ? LoadTextW(fileName, text)
                                                                    : LoadText(fileName, text);
        if (loaded) {
            ShowText(text);
            HighlightMatches(text);
            return;
        }
    } catch (const std::exception&) {
        // Out of memory and the like: reported below like a file that cannot be read.
    }
    panel0->setText(QStringLiteral("读取文件发生错误！"));
}

QTextDocument* TfrmText::NewDocument() {
    auto* document = new QTextDocument(rveInfo);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(RVStyle1.TextStyles[kPlainTextStyle].font());
    // Loading and highlighting are not edits the user could undo.
    document->setUndoRedoEnabled(false);
    return document;
}

void TfrmText::SetDocument(QTextDocument* document) {
    QTextDocument* old = rveInfo->document();
    // The editor deletes a document it made itself; ours are children of rveInfo.
    const bool ours = old && old->parent() == rveInfo;
    rveInfo->setDocument(document);
    if (ours && old != document)
        delete old;
}

void TfrmText::ShowText(const LoadedText& text) {
    // Straight into the document: the editor's own setPlainText would restyle the whole text
    // once more.
    rveInfo->document()->setPlainText(text.text);
}

void TfrmText::HighlightMatches(const LoadedText& text) {
    std::vector<std::u16string> keywords;
    keywords.reserve(keyList.size());
    for (const std::string& key : keyList) {
        const QString display = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
        keywords.emplace_back(reinterpret_cast<const char16_t*>(display.constData()),
                              static_cast<std::size_t>(display.size()));
    }

    // One highlight style per keyword, appended before the search, found or not.
    const int firstStyle = textStyleCount();
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        TextStyle style;
        style.backColor = highlightColors[i % highlightColors.size()];
        RVStyle1.AddTextStyle(style);
    }

    std::vector<std::u16string_view> lines;
    lines.reserve(text.lineStarts.size());
    for (int i = 0; i < text.lineCount(); ++i)
        lines.push_back(text.line(i));
    const MatchOutcome outcome =
        MatchKeywords(lines, keywords, firstStyle, (SearchOptions() & rvseoMatchCase) != 0);

    QTextDocument* document = rveInfo->document();
    std::vector<QTextCharFormat> formats;
    formats.reserve(keywords.size());
    for (std::size_t i = 0; i < keywords.size(); ++i)
        formats.push_back(
            RVStyle1.TextStyles[static_cast<std::size_t>(firstStyle) + i].charFormat());
    {
        // One edit block: the document is laid out once, not after every occurrence.
        QTextCursor cursor(document);
        const EditBlock block(cursor);
        for (const Highlight& h : outcome.highlights) {
            const int start = text.lineStarts[static_cast<std::size_t>(h.line)] + h.start;
            cursor.setPosition(start);
            cursor.setPosition(start + h.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(formats[static_cast<std::size_t>(h.style - firstStyle)]);
        }
    }
    document->setUndoRedoEnabled(true);

    QTextCursor selection(document);
    if (const auto last = FinalSelection(outcome, keywords.size())) {
        const int start = text.lineStarts[static_cast<std::size_t>(last->line)] + last->start;
        selection.setPosition(start);
        selection.setPosition(start + last->length, QTextCursor::KeepAnchor);
    }
    rveInfo->setTextCursor(selection);

    panel0->setText(QStringLiteral(" 共有 %1 个匹配项").arg(outcome.count()));
}
