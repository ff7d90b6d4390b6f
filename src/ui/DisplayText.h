#pragma once
// How path and file-name bytes are shown: they are bytes, not text, so the display form is
// separate from the bytes that opening and copying use.

#include <QString>
#include <string_view>

// The bytes decoded as UTF-8; bytes that are not valid UTF-8 show as U+FFFD.
QString PathDisplayText(std::string_view bytes);
