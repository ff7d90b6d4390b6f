#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// How path and file-name bytes are shown: they are bytes, not text, so the display form is
// separate from the bytes that opening and copying use.

#include <QString>
#include <string_view>

// The bytes shown name by name (the parts between "/"): a name that is valid UTF-8 is decoded as
// UTF-8; one that is not, but is valid GB18030 (names written on systems whose narrow text is
// GBK), as GB18030; any other name as UTF-8 with U+FFFD for its invalid bytes. So
//   "/home/文档/" + GBK bytes of "中文.txt"   shows as   "/home/文档/中文.txt"
//   "caf\xE9"                                  shows as   "caf\uFFFD"
QString PathDisplayText(std::string_view bytes);
