// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Main.h"
#include "ui/AppIcon.h"
#include "ui/Forms.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvane"));
    QApplication::setWindowIcon(AppIcon());

    // Qt's own texts (dialog buttons, edit menus) in Chinese, like the rest of the interface.
    QTranslator qtTranslator;
    // Loading fails when the translation file is absent; the interface then keeps Qt's default
    // texts.
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // Any exception from form creation or the event loop is shown in a message box; either way the
    // process goes on to DestroyForms and returns 0.
    try {
        CreateForms();
        frmMain->show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Sorvane"), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Sorvane"), QString());
    }
    DestroyForms();
    return 0;
}
