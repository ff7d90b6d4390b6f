#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The fonts the forms ask for, by pixel height. The Chinese families are asked for first; where
// they are not installed, a Song (serif) CJK face of the same look stands in, else a monospaced
// CJK face with half-width Latin letters. Their widths still differ from the originals': the
// status panels and the size column grow where a text needs it.

#include <QFont>

// "MS Sans Serif", the forms' own font.
QFont FormFont(int pixelSize = 11);
// "新宋体": the Song face with fixed-width Latin letters.
QFont NewSongFont(int pixelSize = 12, bool underline = false);
// "宋体": the status bar's font.
QFont SongFont(int pixelSize = 12);
