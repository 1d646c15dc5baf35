#include "engines/PatternExtractor.h"

#include "platform/CaseFold.h"

namespace {

// The text before the first marker of rest, which then loses everything up to
// and including that marker; without a marker the segment is empty and rest
// stays as it is.
QByteArrayView takeSegment(QByteArrayView &rest, char marker)
{
    const qsizetype at = rest.indexOf(marker);
    if (at < 0)
        return {};
    const QByteArrayView segment = rest.first(at);
    rest = rest.sliced(at + 1);
    return segment;
}

} // namespace

void ExtractByPattern(QByteArrayList &list, const QByteArray &text, const QByteArray &pattern)
{
    QByteArrayView rest(pattern);
    const QByteArray startAnchor = foldCase(takeSegment(rest, '*'));
    const QByteArray itemPrefix = foldCase(takeSegment(rest, '#'));
    const QByteArray itemSuffix = foldCase(takeSegment(rest, '*'));
    const QByteArray endAnchor = foldCase(rest);
    if (itemPrefix.isEmpty() || itemSuffix.isEmpty() || endAnchor.isEmpty())
        return;

    // Folding keeps every byte in its place, so positions found in the folded
    // copy cut the items out of the page as the page wrote them.
    const QByteArray folded = foldCase(text);

    qsizetype regionStart = 0;
    if (!startAnchor.isEmpty()) {
        // A page without the start anchor is scanned from its beginning.
        const qsizetype at = indexOfFolded(folded, startAnchor);
        if (at >= 0)
            regionStart = at + startAnchor.size();
    }
    const qsizetype endAt = indexOfFolded(folded, endAnchor, regionStart);
    if (endAt < 0)
        return;
    // The region keeps the end anchor's first byte, so an item suffix may end
    // on it.
    const qsizetype regionEnd = endAt + 1;

    qsizetype itemStart = regionStart;
    qsizetype suffixAt = -1;
    for (;;) {
        const qsizetype prefixAt = indexOfFolded(folded, itemPrefix, itemStart, regionEnd);
        if (prefixAt < 0)
            return;
        itemStart = prefixAt + itemPrefix.size();
        // Items start ever further right, so a suffix found for an earlier
        // item is still the first one for this item unless it lies before it.
        if (suffixAt < itemStart) {
            suffixAt = indexOfFolded(folded, itemSuffix, itemStart, regionEnd);
            // No suffix is left in the region, so no later prefix can take an
            // item either.
            if (suffixAt < 0)
                return;
        }
        list.append(text.sliced(itemStart, suffixAt - itemStart));
    }
}
