#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the window tests.

#include "ui/Forms.h"
#include "ui/Main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Points XDG_CACHE_HOME at a folder of the test process's own, removed when it ends, so that the
// window keeps documents' text there and never in the home of whoever runs the test, under ctest
// or not.
inline void KeepDocumentCacheAside() {
    static QTemporaryDir home;
    if (home.isValid())
        qputenv("XDG_CACHE_HOME", home.path().toUtf8());
}

// Creates the three windows with the history kept in `historyFile` (not beside the test program)
// and the cache of documents' text in a folder of the test's (KeepDocumentCacheAside()).
inline void CreateFormsWithHistory(const QString& historyFile) {
    KeepDocumentCacheAside();
    TfrmMain::historyFileOverride = historyFile.toStdString();
    CreateForms();
    TfrmMain::historyFileOverride.clear();
}

// Writes `bytes` to `path`, creating or replacing the file.
inline void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

template <typename T> T* Child(QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qWarning("no child named %s", name);
    return child;
}
