#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Pages and engine answers come in the charset their server or their markup
// names; everything after the download reads UTF-8. Labels are read as
// browsers read them: "latin1" and "us-ascii" are windows-1252, "gb2312" is
// GB18030, "euc-kr" is windows-949, and a label that names no charset is no
// label at all.

struct DecodedText
{
    QByteArray text;    // UTF-8
    QByteArray charset; // the charset it was read in, e.g. "windows-1251" or "UTF-8"
};

// The charset a label names, or empty when it names none that a page can be
// in. The name returned reads back as the same charset.
QByteArray charsetForLabel(QByteArrayView label);

// The charset parameter of the Content-Type of the last response in a block
// of header lines (one response after another when redirects were followed),
// or empty.
QByteArray contentTypeCharset(QByteArrayView headerBlock);

// The charset of bytes: the one their byte order mark names, else the
// declared label's, else the one a <meta> in the first 1024 bytes names, else
// UTF-8 when they are UTF-8, else the fallback's (windows-1252 when the
// fallback names none).
QByteArray sniffCharset(QByteArrayView bytes, QByteArrayView declaredLabel,
                        QByteArrayView fallback);

// bytes as UTF-8, read in the charset that sniffCharset finds; a byte order
// mark is dropped, and bytes invalid in the charset read as U+FFFD. UTF-8
// input without a mark comes back shared, not copied. A page read again
// later passes the charset it was read in as the declared label.
DecodedText decodeText(QByteArray bytes, QByteArrayView declaredLabel,
                       QByteArrayView fallback = "windows-1252");
