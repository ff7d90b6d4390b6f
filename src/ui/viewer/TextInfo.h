#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The file viewer: a file's text with every keyword occurrence on a background colour of its own.
// A pass over the file on a thread of its own indexes its lines; the window shows the first lines
// at once, reads what it shows from the file, and shows the count when the pass ends.

#include "engine/TextEncoding.h"
#include "engine/TextHelpers.h"
#include "ui/viewer/RichTextStyle.h"
#include "ui/viewer/ViewerMatch.h"

#include <QColor>
#include <QDialog>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QActionGroup;
class QLabel;
class QMenu;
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
    bool documents = true; // a document shows its text (its bytes when false)
    // Instead of opening fileName: a descriptor open for reading (the viewer reads a duplicate,
    // the caller keeps and closes its own); -1 for none. fileName is still shown in the title.
    int textDescriptor = -1;
    // Set before a show, or -1: the line (from 0) to show, with its first occurrence selected,
    // instead of the last occurrence of the last keyword. The show takes it and sets it to -1.
    int startLine = -1;

    // Controls, named as the tests find them.
    sorvane::ui::TextView* rveInfo = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* panel0 = nullptr;
    // The encoding the text is decoded with, at the right of the status bar ("Big5").
    QLabel* panelEncoding = nullptr;
    // "编码": one checkable action per encoding (its name the text), the one in use checked;
    // choosing another decodes the file again with it.
    QMenu* mnuEncoding = nullptr;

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
    QActionGroup* encodingActions_ = nullptr;
    // The encoding the user chose for this show's file; none: the one its start shows.
    std::optional<sorvane::TextEncoding> chosenEncoding_;
    std::vector<sorvane::ui::TextStyle> pendingStyles_; // this show's, until the file is loaded
    int shownStartLine_ = -1;                           // this show's startLine
    bool startPlaced_ = false;                          // its occurrence is selected

    // Selects the first occurrence of the start line once that line has come.
    void PlaceStartLine(bool finished);

    void StopLoading();
    void Fail();
    // Loads `fileName` again (or for the first time) with the chosen encoding.
    void StartLoading();
    // The status bar and the menu say `encoding`.
    void ShowEncoding(sorvane::TextEncoding encoding);
};
