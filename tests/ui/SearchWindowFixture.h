#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The main window made afresh for each search test, a scratch folder to search, and the controls
// such tests read.

#include "UiTestSupport.h"
#include "ui/ResultModel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <memory>

class SearchWindowFixture {
protected:
    // For a test's init() and cleanup().
    void openWindow() {
        QVERIFY(historyDir.isValid());
        tree.reset(new QTemporaryDir);
        QVERIFY(tree->isValid());
        reopenWindow();
    }
    // A new start of the window on the same scratch folder, reading the history file again.
    void reopenWindow() {
        DestroyForms();
        CreateFormsWithHistory(historyDir.filePath(QStringLiteral("path.ini")));
        find = Child<QPushButton>(frmMain, "btnFind");
        cancel = Child<QPushButton>(frmMain, "btnCancel");
        relationBox = Child<QComboBox>(frmMain, "cmbRef");
        panel0 = Child<QLabel>(frmMain, "panel0");
        panel1 = Child<QLabel>(frmMain, "panel1");
        panel2 = Child<QLabel>(frmMain, "panel2");
        model = frmMain->resultModel();
    }
    void closeWindow() {
        TfrmMain::prepareSearch = nullptr; // a test's hold on the run ends with its window
        DestroyForms();
        tree.reset();
    }

    // The full paths of the listed rows, in list order.
    QStringList listedPaths() const {
        QStringList paths;
        for (int row = 0; row < model->rowCount(); ++row)
            paths << QString::fromUtf8(model->fullPath(row));
        return paths;
    }

    QTemporaryDir historyDir;
    std::unique_ptr<QTemporaryDir> tree;
    QPushButton* find = nullptr;
    QPushButton* cancel = nullptr;
    QComboBox* relationBox = nullptr;
    QLabel* panel0 = nullptr;
    QLabel* panel1 = nullptr;
    QLabel* panel2 = nullptr;
    ResultModel* model = nullptr;
};
