#pragma once
// The file viewer: a file's text with every keyword occurrence on a background colour of its own.
// A pass over the file on a thread of its own indexes its lines; the window shows the first lines
// at once, reads what it shows from the file, and shows the count when the pass ends.

#include "engine/TextHelpers.h"
#include "ui/viewer/RichTextStyle.h"
#include "ui/viewer/ViewerMatch.h"

#include <QColor>
#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QShowEvent;
class QStatusBar;

namespace sorvane::ui {
class TextLoad;
class TextView;
} // namespace sorvane::ui

class TfrmText : public QDialog {
    Q_OBJECT

public:
    explicit TfrmText(QWidget* parent = nullptr);
    ~TfrmText() override;

    // Set before every show: the file's true path bytes and the keywords to highlight (ASCII
    // letters lowercased, UTF-8).
    std::string fileName;
    sorvane::TextList keyList;
    // Instead of opening fileName: a descriptor open for reading (the viewer reads a duplicate,
    // the caller keeps and closes its own); -1 for none. fileName is still shown in the title.
    int textDescriptor = -1;
    // A line (0 for the first) to show with the caret at its first occurrence, or at its start,
    // instead of the last occurrence of the last keyword; -1 for none.
    int startLine = -1;

    // Controls, named as the tests find them.
    sorvane::ui::TextView* rveInfo = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* panel0 = nullptr;

    // The text styles of the document: the designed ones, then one per keyword of every show.
    sorvane::ui::RichTextStyle RVStyle1;
    int textStyleCount() const { return static_cast<int>(RVStyle1.TextStyles.size()); }

    // Backgrounds of the keyword highlights, by keyword position modulo 8.
    std::array<QColor, 8> highlightColors;

    // Starts loading `fileName` and highlighting `keyList`; runs each time the window is shown.
    void FormShow();
    // The options of every keyword search: forward, letters in any case.
    static int SearchOptions() { return sorvane::ui::rvseoDown; }
    // True while the pass over the file runs.
    bool loading() const { return load_ != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    // Takes what the loading thread handed over.
    void TakeBatches();

private:
    std::shared_ptr<sorvane::ui::TextLoad> load_;
    std::vector<sorvane::ui::TextStyle> pendingStyles_; // this show's, until the file is loaded

    void StopLoading();
    void Fail();
};
