#include "engines/PatternExtractor.h"

#include "platform/CaseFold.h"

#include <optional>
#include <utility>

namespace {

// No link or result figure is this long; a longer item is a page whose item
// suffix is missing or far away, and is dropped without being copied.
constexpr qsizetype maxItemSize = 64 * 1024;

// Items may overlap, so their bytes together could grow with the square of
// the page. Items that do not overlap never add up to more than the page, so
// this allowance on top of it is spent only by overlapping ones.
constexpr qsizetype overlapAllowance = 1024 * 1024;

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

// The scan region runs from its start to one byte past the first end anchor
// at or after that start. The end anchor is looked for a block at a time just
// ahead of the item searches, so that a page is read from memory once rather
// than once for the anchor and once more for the items.
class ScanRegion
{
public:
    ScanRegion(FoldedText &folded, QByteArrayView endAnchor, qsizetype start)
        : m_folded(folded), m_endAnchor(endAnchor), m_endScanned(start)
    {}

    // First occurrence of needle at or after from that lies wholly inside the
    // region. Occurrences may be returned before the end anchor has been seen
    // at all; they count only if hasEnd() says it is there.
    qsizetype indexOf(QByteArrayView needle, qsizetype from)
    {
        const qsizetype block = m_folded.blockSize();
        for (qsizetype blockStart = from - from % block; blockStart < m_folded.size();
             blockStart += block) {
            const qsizetype blockEnd = blockStart + block;
            scanForEnd(blockEnd);
            // Occurrences that start in this block.
            qsizetype to = blockEnd + needle.size() - 1;
            if (m_end >= 0)
                to = qMin(to, m_end);
            const qsizetype at = m_folded.indexOf(needle, qMax(from, blockStart), to);
            if (at >= 0) {
                // The end anchor may start inside the occurrence.
                scanForEnd(at + needle.size() - 1);
                return m_end < 0 || at + needle.size() <= m_end ? at : -1;
            }
            if (to == m_end)
                return -1;
        }
        return -1;
    }

    // Whether the text holds the end anchor.
    bool hasEnd()
    {
        scanForEnd(m_folded.size());
        return m_end >= 0;
    }

private:
    // Looks for the end anchor among the starts before `before`, unless it
    // has been found.
    void scanForEnd(qsizetype before)
    {
        if (m_end >= 0 || m_endScanned >= before)
            return;
        const qsizetype at =
            m_folded.indexOf(m_endAnchor, m_endScanned, before + m_endAnchor.size() - 1);
        if (at >= 0)
            m_end = at + 1; // keeps the anchor's first byte, so an item suffix may end on it
        else
            m_endScanned = before;
    }

    FoldedText &m_folded;
    QByteArrayView m_endAnchor;
    qsizetype m_endScanned; // no end anchor starts before this
    qsizetype m_end = -1;
};

} // namespace

struct PatternScan::State
{
    QByteArray text;
    QByteArray itemPrefix;
    QByteArray itemSuffix;
    QByteArray endAnchor;
    std::optional<FoldedText> folded;
    std::optional<ScanRegion> region;
    qsizetype budget = 0;
    qsizetype itemStart = 0;
    qsizetype suffixAt = -1;
    bool itemsDone = false;
    bool done = false;
    QByteArrayList items;

    // Looks for the next item and takes it unless it is too long; false once
    // the page has no more to give.
    bool step();
};

PatternScan::PatternScan(const QByteArray &text, const QByteArray &pattern)
    : d(std::make_unique<State>())
{
    QByteArrayView rest(pattern);
    const QByteArray startAnchor = foldCase(takeSegment(rest, '*'));
    d->itemPrefix = foldCase(takeSegment(rest, '#'));
    d->itemSuffix = foldCase(takeSegment(rest, '*'));
    d->endAnchor = foldCase(rest);
    if (d->itemPrefix.isEmpty() || d->itemSuffix.isEmpty() || d->endAnchor.isEmpty()) {
        d->done = true;
        return;
    }
    d->text = text;

    // Folding keeps every byte in its place, so positions found in the folded
    // text cut the items out of the page as the page wrote them. A window
    // reaches past its block far enough for an item needle and the end anchor
    // that may start inside it.
    FoldedText &folded = d->folded.emplace(
        d->text, qMax(d->itemPrefix.size(), d->itemSuffix.size()) + d->endAnchor.size());

    qsizetype regionStart = 0;
    if (!startAnchor.isEmpty()) {
        // A page without the start anchor is scanned from its beginning.
        const qsizetype at = folded.indexOf(startAnchor, 0, text.size());
        if (at >= 0)
            regionStart = at + startAnchor.size();
    }
    d->region.emplace(folded, d->endAnchor, regionStart);
    d->budget = text.size() + overlapAllowance;
    d->itemStart = regionStart;
}

PatternScan::PatternScan(PatternScan &&) noexcept = default;
PatternScan &PatternScan::operator=(PatternScan &&) noexcept = default;
PatternScan::~PatternScan() = default;

bool PatternScan::State::step()
{
    if (items.size() >= maxItemsPerPage)
        return false;
    const qsizetype prefixAt = region->indexOf(itemPrefix, itemStart);
    if (prefixAt < 0)
        return false;
    itemStart = prefixAt + itemPrefix.size();
    // Items start ever further right, so a suffix found for an earlier item is
    // still the first one for this item unless it lies before it.
    if (suffixAt < itemStart) {
        suffixAt = region->indexOf(itemSuffix, itemStart);
        // No suffix is left in the region, so no later prefix can take an
        // item either.
        if (suffixAt < 0)
            return false;
    }
    const qsizetype itemSize = suffixAt - itemStart;
    if (itemSize > maxItemSize)
        return true;
    // The page has given all that one page may.
    if (itemSize > budget)
        return false;
    budget -= itemSize;
    items.append(text.sliced(itemStart, itemSize));
    return true;
}

bool PatternScan::advance(QDeadlineTimer deadline)
{
    while (!d->done) {
        if (!d->itemsDone) {
            d->itemsDone = !d->step();
        } else {
            // Without the end anchor there is no region, and so no item.
            if (!d->region->hasEnd())
                d->items.clear();
            d->done = true;
        }
        if (deadline.hasExpired())
            break;
    }
    return d->done;
}

QByteArrayList PatternScan::takeItems()
{
    return std::exchange(d->items, {});
}

void ExtractByPattern(QByteArrayList &list, const QByteArray &text, const QByteArray &pattern)
{
    PatternScan scan(text, pattern);
    scan.advance();
    list.append(scan.takeItems());
}
