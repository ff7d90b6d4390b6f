#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a PDF, page by page in reading order, through Poppler's C++ interface.

#include "extract/TextOut.h"

namespace sorvane::extract {

// Silences Poppler's own messages ("Syntax Error..."), which would otherwise reach stderr.
void QuietPdfMessages();

// Writes the text of the PDF open at `fd` to `out`, a Page frame before each page. A PDF that
// needs a user password is Locked; one with an owner password only is read.
EndStatus ExtractPdf(int fd, TextOut& out);

// Opens a small PDF held in memory, so that what Poppler prepares on its first document is in
// place before the process gives up its rights.
void WarmUpPdf();

} // namespace sorvane::extract
