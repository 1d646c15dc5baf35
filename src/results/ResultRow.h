#pragma once

#include <QByteArray>
#include <QString>

// One row of the results list. Search rows (one per processed link) and count
// rows (one per total-results figure) share this layout.
struct ResultRow
{
    enum Status
    {
        NoStatus = -1,
        Red = 0,
        Yellow = 1,
        Green = 2,
        // Stop cut the row's step short: no value was read, which is not a
        // poor page.
        Stopped = 3
    };

    QByteArray caption;           // column 1: the value in decimal, or a count figure
    qint32 value = 0;             // the sort key, greatest first
    int status = NoStatus;        // index of the status image, -1 for none
    QByteArray size = "Download"; // column 2
    QByteArray link;              // column 3: a link, or a count row's engine name
    QString savedPath;            // a search row's saved page; empty when not saved
    bool countRow = false;        // a count row has no saved-page path
    // Why a search row has no page, or not the whole of it: a failed or
    // skipped download. Empty when the page came whole.
    QByteArray reason;
    // Where a search row came from and what its page was: the engine's name,
    // the HTTP status of its last request (0 when none answered) and the
    // page's length in bytes. Kept for the run folder's manifest.
    QByteArray engine;
    int httpStatus = 0;
    qint64 bytes = 0;
    // The charset the page was read in, so that it reads the same way
    // again; empty when there was no page or the run did not tell.
    QByteArray charset;
};
// Every member moves by its bytes, so a long list of rows grows without
// moving each row.
Q_DECLARE_TYPEINFO(ResultRow, Q_RELOCATABLE_TYPE);

// The status image for a result value: red at 0 or below, yellow up to the
// threshold, green above it.
inline int statusForValue(qint32 value, qint32 yellowThreshold)
{
    if (value <= 0)
        return ResultRow::Red;
    return value <= yellowThreshold ? ResultRow::Yellow : ResultRow::Green;
}

// A status as one word, for run.json and korvanel-cli: "red", "yellow",
// "green", "stopped", or "none" for a row not yet screened.
inline const char *statusWord(int status)
{
    static constexpr const char *words[] = {"red", "yellow", "green", "stopped"};
    return status >= ResultRow::Red && status <= ResultRow::Stopped ? words[status] : "none";
}

// What the transfer column shows for a row: the HTTP status of its link and
// why it has no page, "404 · not found", "time-out"; empty for a row not yet
// screened, or a count row.
QByteArray transferText(const ResultRow &row);

// The size column for a page: its length in whole kilobytes.
inline QByteArray kilobyteText(qint64 bytes)
{
    return QByteArray::number(bytes / 1024);
}
