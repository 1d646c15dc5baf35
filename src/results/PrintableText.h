#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Links and other texts from pages are written into line-based files and onto
// terminals. A byte that ends a line, separates a field or starts an escape
// sequence there would let a page forge output, so such bytes are written
// percent-encoded ("%0A"), which leaves a link a valid URL.

enum class InvalidUtf8
{
    Keep,   // for byte-exact outputs: stray bytes from 0xA0 up pass unchanged
    Encode, // for outputs that must be valid UTF-8, such as JSON
};

// text with control bytes (below 32, and 127), C1 control characters
// (U+0080 to U+009F in UTF-8, and the stray bytes 0x80 to 0x9F), format
// characters (bidirectional overrides, zero-width characters, U+FEFF...) and
// the line and paragraph separators percent-encoded; with invalid Encode,
// every byte that is not part of a well-formed UTF-8 sequence as well.
// Anything else, "%" included, stays as it is.
QByteArray printableText(QByteArrayView text, InvalidUtf8 invalid = InvalidUtf8::Keep);

// How much of a text from a page, a file or an engine's answer a window
// shows: a name or a reason up to maxShownChars characters; a link, or a line
// made of several texts, up to maxShownLineChars, the length browsers take
// for a link. Laid out whole, a text of megabytes freezes the window.
inline constexpr qsizetype maxShownChars = 200;
inline constexpr qsizetype maxShownLineChars = 2048;

// Text as a window shows it: printable, decoded from UTF-8, and cut to
// maxChars characters with "…" in place of the rest. Only the bytes that can
// make up maxChars characters are looked at.
QString shownText(QByteArrayView text, qsizetype maxChars = maxShownChars);
