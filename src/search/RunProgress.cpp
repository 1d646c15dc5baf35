/*
 * Turns a RunProgress and an EngineReport into counts and one-line texts for the window and for a
 * command's end. An engine withdrawn by Stop counts as neither answered nor failed.
 */
#include "search/RunProgress.h"

#include "engines/EngineReport.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace {

QByteArray counted(qint64 count, const char *one, const char *many)
{
    // E.g. 1 gives "1 link", and 0 or 2 give the plural word.
    return QByteArray::number(count) + ' ' + (count == 1 ? one : many);
}

bool withdrawn(const EngineReportEntry &entry)
{
    return entry.error == HttpError::Aborted;
}

} // namespace

int enginesNotAsked(const RunProgress &progress, const EngineReport &report)
{
    const auto answered =
        std::count_if(report.entries().cbegin(), report.entries().cend(),
                      [](const EngineReportEntry &entry) { return !withdrawn(entry); });
    // Ticked engines minus the report entries that are not withdrawn, clamped at zero. E.g. 3
    // ticked and 1 answered give 2.
    return qMax(0, progress.engines - int(answered));
}

int enginesFailed(const EngineReport &report)
{
    return int(std::count_if(
        report.entries().cbegin(), report.entries().cend(),
        [](const EngineReportEntry &entry) { return !entry.answered() && !withdrawn(entry); }));
}

QByteArray progressWords(const RunProgress &progress)
{
    const QByteArray dot = " \xc2\xb7 ";
    // A negative enginesAsked shows as 0.
    QByteArray text = "engine " + QByteArray::number(qMax(progress.enginesAsked, 0)) + " of " +
                      QByteArray::number(progress.engines);
    if (!progress.totals)
        text += dot + QByteArray::number(progress.screened) + " of " +
                counted(progress.links, "link", "links");
    else
        text += dot + counted(progress.links, "total", "totals");
    // Bytes as MiB with one decimal, e.g. 3250000 gives "3.1 MB".
    text += dot + QByteArray::number(double(progress.bytes) / (1024 * 1024), 'f', 1) + " MB";
    return text;
}

QByteArray commandSummary(const RunProgress &progress, const EngineReport &report,
                          qsizetype maxNameBytes, qsizetype maxBytes)
{
    if (!progress.stopped)
        return report.summaryLine(maxNameBytes, maxBytes);
    QByteArray text = "stopped after ";
    const int notAsked = enginesNotAsked(progress, report);
    // E.g. 3 engines with 1 not asked give "stopped after 2 of 3 engines, 40 totals".
    if (progress.totals)
        text += QByteArray::number(progress.engines - notAsked) + " of " +
                counted(progress.engines, "engine", "engines") + ", " +
                counted(progress.links, "total", "totals");
    else
        text += QByteArray::number(progress.screened) + " of " +
                counted(progress.links, "link", "links");
    if (notAsked > 0)
        text += "; " + counted(notAsked, "engine", "engines") + " not asked";
    report.appendFailures(text, maxNameBytes, maxBytes, true);
    // A negative maxBytes, the default, means no cut.
    return maxBytes >= 0 && text.size() > maxBytes ? cutText(text, maxBytes) : text;
}
