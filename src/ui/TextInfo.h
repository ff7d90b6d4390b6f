#pragma once
// The file viewer: a file's text with every keyword occurrence on a background colour of its own.

#include "engine/TextHelpers.h"

#include <QDialog>
#include <string>

class TfrmText : public QDialog {
    Q_OBJECT

public:
    explicit TfrmText(QWidget* parent = nullptr);

    // Set before every show: the file's true path bytes and the keywords to highlight.
    std::string fileName;
    sorvane::TextList keyList;
};
