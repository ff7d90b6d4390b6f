#pragma once
// The fonts the forms ask for, by pixel height. The Chinese families are asked for first; where
// they are not installed, fonts of the same build (monospaced CJK with half-width Latin letters)
// keep texts within the places the forms give them.

#include <QFont>

// "MS Sans Serif", the forms' own font.
QFont FormFont(int pixelSize = 11);
// "新宋体": monospaced, half-width Latin letters.
QFont NewSongFont(int pixelSize = 12, bool underline = false);
// "宋体": the status bar's font.
QFont SongFont(int pixelSize = 12);
