#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Appends to list every item that pattern ("start*prefix#suffix*end") finds in
// text, in page order. Never clears the list. What one page can add is
// bounded: an item longer than 64 KiB is left out, and once the items taken
// hold 1 MiB more than the page itself, no further item is taken.
void ExtractByPattern(QByteArrayList &list, const QByteArray &text, const QByteArray &pattern);
