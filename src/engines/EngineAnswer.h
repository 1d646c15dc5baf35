#pragma once

#include "engines/EngineTable.h"

#include <QByteArray>
#include <QByteArrayList>

// What an engine's answer gives.
struct EngineReading
{
    QByteArrayList links; // as the run follows them
    QByteArrayList totals;
    bool notJson = false; // the row reads JSON and the answer is none
};

// Reads an engine's answer (text as UTF-8) to the query at queryUrl.
// Links: with linkJson, the values at that path, else what linkPattern
// captures; each is decoded as the row's "decode" says ("json" is a no-op
// on values the JSON parser has already read), then rewritten by
// RewriteLink() against the answer's base (answerBase()). Totals: with
// totalJson, the values at that path, else what totalPattern captures, as
// they are. An answer that is not JSON gives no values for a path.
EngineReading readEngineAnswer(const EngineRow &row, const QByteArray &text,
                               const QByteArray &queryUrl);

// One link of the row's answer as the run follows it: the item as the link
// pattern captured it or the link path gave it, decoded, then rewritten.
QByteArray followedLink(const EngineRow &row, const QByteArray &item, const QByteArray &queryUrl);
