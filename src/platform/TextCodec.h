#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text is bytes inside the program; these two are where bytes meet the text a
// person types or reads, in the windows and on the command line alike. The
// rule is UTF-8 both ways: what the user types goes out as UTF-8, and bytes
// from pages, headers, settings and errors are shown as UTF-8, a byte that
// belongs to no valid sequence showing as U+FFFD.

QString textFromBytes(QByteArrayView bytes);
QByteArray bytesFromText(QStringView text);

// The first bytes of UTF-8 text, at most maxBytes and not splitting a
// sequence, with "…" after them when text is longer.
QByteArray cutText(QByteArrayView text, qsizetype maxBytes);
