// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowSettings.h"

#include <QIODevice>

namespace {

// A format that reads nothing and writes nothing: settings held for this run only.
bool ReadNothing(QIODevice&, QSettings::SettingsMap&) {
    return true;
}
bool WriteNothing(QIODevice&, const QSettings::SettingsMap&) {
    return true;
}

} // namespace

// Keeps everything up to and including the last slash, so "/a/b/path.ini" gives
// "/a/b/settings.ini". A name with no slash gives an empty string, which sends OpenWindowSettings
// to the memory-only store.
QString SettingsFileBeside(const std::string& historyFile) {
    const std::size_t slash = historyFile.rfind('/');
    if (historyFile.empty() || slash == std::string::npos)
        return QString();
    return QString::fromUtf8(historyFile.data(), static_cast<qsizetype>(slash + 1)) +
           QStringLiteral("settings.ini");
}

std::unique_ptr<QSettings> OpenWindowSettings(const std::string& historyFile) {
    const QString file = SettingsFileBeside(historyFile);
    if (file.isEmpty()) {
        // Registered once per run and reused on later calls. Its reader and writer do nothing, so
        // every value set lives only in this QSettings object.
        static const QSettings::Format memoryOnly =
            QSettings::registerFormat(QStringLiteral("unsaved"), ReadNothing, WriteNothing);
        return std::make_unique<QSettings>(memoryOnly, QSettings::UserScope,
                                           QStringLiteral("sorvane"), QStringLiteral("unsaved"));
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
