#pragma once
// The About dialog: program name and version, ownership and terms of use, web site and mail links.

#include <QDialog>

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);
};
