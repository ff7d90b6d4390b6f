#pragma once
// The file viewer: a file's text with every keyword occurrence on a background colour of its own.

#include "engine/TextHelpers.h"
#include "ui/RichTextStyle.h"
#include "ui/ViewerMatch.h"

#include <QColor>
#include <QDialog>
#include <array>
#include <string>

class QLabel;
class QPlainTextEdit;
class QShowEvent;
class QStatusBar;
class QTextDocument;

namespace sorvane::ui {
struct LoadedText;
}

class TfrmText : public QDialog {
    Q_OBJECT

public:
    explicit TfrmText(QWidget* parent = nullptr);

    // Set before every show: the file's true path bytes and the keywords to highlight (ASCII
    // letters lowercased, UTF-8).
    std::string fileName;
    sorvane::TextList keyList;

    // Controls, named as the tests find them.
    QPlainTextEdit* rveInfo = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* panel0 = nullptr;

    // The text styles of the document: the designed ones, then one per keyword of every show.
    sorvane::ui::RichTextStyle RVStyle1;
    int textStyleCount() const { return static_cast<int>(RVStyle1.TextStyles.size()); }

    // Backgrounds of the keyword highlights, by keyword position modulo 8.
    std::array<QColor, 8> highlightColors;

    // Loads `fileName` and highlights `keyList`; runs each time the window is shown.
    void FormShow();
    // The options of every keyword search: forward, letters in any case.
    static int SearchOptions() { return sorvane::ui::rvseoDown; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTextDocument* NewDocument();
    // Shows `document` in rveInfo and disposes of the one it replaces.
    void SetDocument(QTextDocument* document);
    // Puts the loaded lines into the document, one paragraph each, in the plain text style.
    void ShowText(const sorvane::ui::LoadedText& text);
    // Highlights every keyword of keyList in the shown text and reports the count.
    void HighlightMatches(const sorvane::ui::LoadedText& text);
};
