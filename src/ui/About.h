#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog: program name and version, ownership and terms of use, web site and mail links.
// Created once at start, hidden between uses, shown modally by the main window's "关于(&A)".

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    // Controls, named as the tests find them.
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr; // "Quildre  " and the version text
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr; // the support address, opens a mail message
    QLabel* Label5 = nullptr; // the web site address, opens it in the browser
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;

    // Loads the hand cursors into slots 1 and 2, gives them to the link labels and builds the
    // title line from the main window's version text (empty when there is no main window).
    void FormCreate();
    void Label5Click();
    void Label4Click();
    void Button1Click();

protected:
    // A link label is clicked when the left button is released over it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape does not close the dialog: it has no cancel button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildForm();
};
