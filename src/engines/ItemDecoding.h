#pragma once

#include <QByteArray>
#include <QByteArrayView>

// How an engine's items are written on its page: "none" (or empty), "html"
// or "json".
bool isItemDecoding(const QByteArray &decode);

// The item as the decoding reads it; "none" and unknown decodings keep it.
QByteArray decodedItem(const QByteArray &decode, const QByteArray &item);

// HTML character references replaced by the UTF-8 of their characters:
// "&#38;" and "&#x26;" (a zero, surrogate or too large code point reads as
// U+FFFD) and the names &amp; &lt; &gt; &quot; &apos; &nbsp;. Any other name,
// and a reference without its ";", stays as written.
QByteArray htmlDecoded(QByteArrayView text);

// The escapes of a JSON string replaced by what they stand for: \" \\ \/ \b
// \f \n \r \t and \uXXXX, a surrogate pair as one character, a lone
// surrogate as U+FFFD. Any other backslash stays as written.
QByteArray jsonUnescaped(QByteArrayView text);
