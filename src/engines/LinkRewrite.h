#pragma once

#include "engines/EngineTable.h"

#include <QByteArray>
#include <QByteArrayList>

// True when the row asks for its links to be rewritten at all.
bool RewritesLinks(const EngineRow &row);

// The link as the run follows it. With the row's relativeLinks, the link is
// resolved against queryUrl as a relative reference (Url::resolve). Then the
// link is unwrapped: it becomes the target a redirector names, when that is
// an http or https URL without control bytes or spaces; any other target
// leaves the link alone. The target is read from
//  - linkParameter: the first value of that parameter in the link's query,
//    percent-decoded; with linkEncoding "base64url", then linkPrefix dropped
//    from its start (a value without it names no target) and the rest read
//    as base64url, with or without its "=" padding;
//  - else linkSegment: a path segment "KEY=value", the value percent-decoded.
QByteArray RewriteLink(const EngineRow &row, const QByteArray &link, const QByteArray &queryUrl);

// The URL relative links of an answer at queryUrl resolve against: the
// href of the page's first <base> that has one, itself resolved against
// queryUrl, when that is an http or https URL; else queryUrl. Only rows with
// relativeLinks that read their links by pattern look for one.
QByteArray answerBase(const EngineRow &row, const QByteArray &page, const QByteArray &queryUrl);

// The links a search run follows from an engine's page at queryUrl, as
// readEngineAnswer() reads them.
QByteArrayList engineLinks(const EngineRow &row, const QByteArray &page,
                           const QByteArray &queryUrl);
