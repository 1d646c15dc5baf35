#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Case-insensitive matching that never moves a position: ASCII letters fold,
// and so do letters of valid UTF-8 whose upper-case form has the same byte
// length. Other bytes compare as they are. A NUL byte ends the searchable
// part of a text.

// Upper-cased copy of text, cut at its first NUL byte.
QByteArray foldCase(QByteArrayView text);

// First position at or after from where needle (already folded) occurs in
// haystack (already folded), never starting inside a UTF-8 sequence; -1 when
// there is none or the needle is empty.
qsizetype indexOfFolded(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

// As above, but the occurrence must also end at or before to. Bytes of the
// haystack beyond to still tell whether a position lies inside a sequence.
qsizetype indexOfFolded(QByteArrayView haystack, QByteArrayView needle, qsizetype from,
                        qsizetype to);
