// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DisplayText.h"

#include "engine/Gb18030.h"

namespace {

QString NameDisplayText(std::string_view name) {
    if (!sorvane::IsValidUtf8(name)) {
        // No GB18030 character takes more units than bytes.
        QString text(static_cast<qsizetype>(name.size()), Qt::Uninitialized);
        bool replaced = false;
        const std::size_t units =
            sorvane::DecodeGb18030(name, reinterpret_cast<char16_t*>(text.data()), &replaced);
        if (!replaced) {
            text.truncate(static_cast<qsizetype>(units));
            return text;
        }
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

QString PathDisplayText(std::string_view bytes) {
    // Most paths are valid UTF-8 throughout: one decode.
    if (sorvane::IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // "/" is never part of a longer GB18030 character, so names can be told apart first.
    QString text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = bytes.find('/', start);
        text += NameDisplayText(bytes.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return text;
        text += u'/';
        start = slash + 1;
    }
}
