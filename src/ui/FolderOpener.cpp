// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FolderOpener.h"

#include "ui/UrlOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QUrl>

namespace {

// A file URL that carries the path's true bytes, whatever the name holds.
QByteArray FileUrlBytes(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    // Every byte except "/" and the unreserved characters is escaped: a space becomes %20 and a
    // byte 0xE9 becomes %E9, so the URL carries the bytes unchanged.
    return "file://" + bytes.toPercentEncoding("/");
}

void ShowWithFileManager(const std::string& filePath) {
    // No slash gives ".", "/x" gives "/", and "/a/b" gives "/a".
    const std::size_t slash = filePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : filePath.substr(0, slash);
    // fromEncoded takes the escapes as they are, so the folder URL keeps the path's bytes.
    const QUrl folderUrl = QUrl::fromEncoded(FileUrlBytes(folder));

    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus, the folder is opened directly, with nothing selected.
    if (!bus.isConnected()) {
        OpenUrl(folderUrl);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of item URIs and a startup id, left empty here; the URL is plain
    // ASCII after escaping, so Latin-1 holds it.
    call << QStringList{QString::fromLatin1(FileUrlBytes(filePath))} << QString();
    // Asynchronous: a file manager that is slow to start must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folderUrl](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             OpenUrl(folderUrl);
                         finished->deleteLater();
                     });
}

} // namespace

FolderOpener& CurrentFolderOpener() {
    // The default, built once; assigning through the returned reference replaces it for every
    // later call.
    static FolderOpener opener = ShowWithFileManager;
    return opener;
}

void ShowInFolder(const std::string& filePath) {
    // An empty opener shows nothing.
    if (CurrentFolderOpener())
        CurrentFolderOpener()(filePath);
}
