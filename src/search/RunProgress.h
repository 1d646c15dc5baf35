#pragma once

#include <QByteArray>
#include <QtGlobal>

class EngineReport;

// How far a search run or a result count has come, kept by the run as it
// goes: what the window shows beside its bars, and what the summary of a
// stopped command counts.
struct RunProgress
{
    bool totals = false;  // a result count: the engines give totals, not links
    int engines = 0;      // the ticked engines of the command
    int enginesAsked = 0; // those whose page has been asked for
    qint64 links = 0;     // the links (or totals) the asked engines gave
    // The links whose step ended before Stop; a link cut by Stop is not one.
    qint64 screened = 0;
    qint64 bytes = 0; // body bytes received: engine pages and links
    bool stopped = false;

    qint64 linksNotScreened() const { return qMax<qint64>(0, links - screened); }
};

// The ticked engines that never answered a question: never asked, or asked
// and withdrawn by Stop.
int enginesNotAsked(const RunProgress &progress, const EngineReport &report);

// E.g. "engine 2 of 3 · 12 of 50 links · 3.1 MB".
QByteArray progressWords(const RunProgress &progress);
// The end of a command in one line: the report's summary, or for a stopped
// command e.g. "stopped after 16 of 50 links; 2 engines not asked", each
// failed engine after it. The names and the line cut as
// EngineReport::summaryLine cuts them.
QByteArray commandSummary(const RunProgress &progress, const EngineReport &report,
                          qsizetype maxNameBytes = -1, qsizetype maxBytes = -1);
// The failed engines of the report: asked, no answer read, and not stopped.
int enginesFailed(const EngineReport &report);
