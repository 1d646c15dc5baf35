#pragma once

#include "engines/EngineTable.h"

#include <QByteArray>
#include <QByteArrayList>

// True when the row asks for its links to be rewritten at all.
bool RewritesLinks(const EngineRow &row);

// The link as the run follows it. With the row's relativeLinks, the link is
// resolved against queryUrl as a relative reference (Url::resolve). Then, with
// a linkParameter, a link whose query carries that parameter becomes the
// parameter's percent-decoded value when that is an http or https URL
// without control bytes or spaces; any other value leaves the link alone.
QByteArray RewriteLink(const EngineRow &row, const QByteArray &link, const QByteArray &queryUrl);

// The links a search run follows from an engine's page at queryUrl: what the
// link pattern reads, each rewritten as above when the row asks for it.
QByteArrayList engineLinks(const EngineRow &row, const QByteArray &page,
                           const QByteArray &queryUrl);
