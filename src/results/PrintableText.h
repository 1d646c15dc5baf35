#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Links and other texts from pages are written into line-based files and onto
// terminals. A byte that ends a line, separates a field or starts an escape
// sequence there would let a page forge output, so such bytes are written
// percent-encoded ("%0A"), which leaves a link a valid URL.

enum class InvalidUtf8
{
    Keep,   // for byte-exact outputs: stray bytes pass unchanged
    Encode, // for outputs that must be valid UTF-8, such as JSON
};

// text with control bytes (below 32, and 127) and C1 control characters
// (U+0080 to U+009F in UTF-8) percent-encoded, and with invalid, every byte
// that is not part of a well-formed UTF-8 sequence as well. Anything else,
// "%" included, stays as it is.
QByteArray printableText(QByteArrayView text, InvalidUtf8 invalid = InvalidUtf8::Keep);
