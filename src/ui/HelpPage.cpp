// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HelpPage.h"

#include "ui/UrlOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString InstalledHelpPage(const QString& executableFolder) {
    return QDir::cleanPath(executableFolder + QStringLiteral("/../share/doc/sorvane/help.html"));
}

QUrl HelpPageUrl(const QString& installedPage, const QString& buildTreePage) {
    for (const QString& page : {installedPage, buildTreePage})
        if (!page.isEmpty() && QFileInfo(page).isFile())
            return QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath());
    return QUrl(QString::fromLatin1(kHelpPageUrl));
}

QUrl HelpPageUrl() {
    // The build tree's copy is looked for only where this build put it; an installed program
    // finds its own copy first.
    return HelpPageUrl(InstalledHelpPage(QCoreApplication::applicationDirPath()),
                       QStringLiteral(SORVANE_BUILD_TREE_HELP_PAGE));
}
