// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UrlOpener.h"

#include <QDesktopServices>

// Made once on the first call; assigning through the returned reference changes what every later
// OpenUrl does.
UrlOpener& CurrentUrlOpener() {
    static UrlOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// An empty opener makes this do nothing.
void OpenUrl(const QUrl& url) {
    if (CurrentUrlOpener())
        CurrentUrlOpener()(url);
}
