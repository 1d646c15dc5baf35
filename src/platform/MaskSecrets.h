#pragma once

#include <QByteArray>
#include <QHash>

// The text with each value of values (name -> value) replaced by
// {secret:NAME}, as it is and percent-encoded with upper and lower-case
// hex digits, so that a URL, a header or an error may be shown. Scans once,
// trying the longest value first at each place, so a value inside another
// is not masked in part and a replacement is never searched again.
// Values shorter than minMaskedSize bytes are left: they would match
// everyday text, and a key that short would be guessed anyway.
QByteArray maskSecrets(QByteArray text, const QHash<QByteArray, QByteArray> &values);

inline constexpr qsizetype minMaskedSize = 4;
