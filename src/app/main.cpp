#include "ui/Forms.h"
#include "ui/Main.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvane"));

    // Qt's own texts (dialog buttons, edit menus) in Chinese, like the rest of the interface.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    CreateForms();
    frmMain->show();
    const int rc = QApplication::exec();
    DestroyForms();
    (void)rc;
    return 0;
}
