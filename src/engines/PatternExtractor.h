#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <memory>

// At most this many items are taken from one page. No engine gives nearly so
// many links on a page (the built-in ones at most 100, and the engines known
// allow a few hundred to a thousand), so no real page meets the bound, while a
// hostile page of nothing but item prefixes and suffixes costs a few
// megabytes and a fraction of a second where it could otherwise ask for
// tens of millions of items.
constexpr qsizetype maxItemsPerPage = 100000;

// Appends to list every item that pattern ("start*prefix#suffix*end") finds in
// text, in page order. Never clears the list. What one page can add is
// bounded: an item longer than 64 KiB is left out, no more than
// maxItemsPerPage items are taken, and once the items taken hold 1 MiB more
// than the page itself, no further item is taken.
void ExtractByPattern(QByteArrayList &list, const QByteArray &text, const QByteArray &pattern);

// ExtractByPattern a piece at a time, for a window that must stay responsive
// while a large page is read.
class PatternScan
{
public:
    PatternScan(const QByteArray &text, const QByteArray &pattern);
    PatternScan(PatternScan &&) noexcept;
    PatternScan &operator=(PatternScan &&) noexcept;
    ~PatternScan();

    // Reads on until the page has given all its items (true) or the deadline
    // has passed (false). Each call makes some progress; one step reads at
    // most a stretch of the page.
    bool advance(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The items, in page order, once advance() has returned true.
    QByteArrayList takeItems();

private:
    struct State;
    std::unique_ptr<State> d;
};
