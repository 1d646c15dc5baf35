#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Appends to list every item that pattern ("start*prefix#suffix*end") finds in
// text, in page order. Never clears the list.
void ExtractByPattern(QByteArrayList &list, const QByteArray &text, const QByteArray &pattern);
