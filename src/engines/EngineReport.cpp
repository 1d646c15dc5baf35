#include "engines/EngineReport.h"

namespace {

QByteArray plural(qint64 count, const char *one, const char *many)
{
    return QByteArray::number(count) + ' ' + (count == 1 ? one : many);
}

QByteArray errorText(const EngineReportEntry &entry)
{
    switch (entry.error) {
    case HttpError::None:
        return {};
    case HttpError::InvalidUrl:
        return "not an http or https URL";
    case HttpError::HostNotFound:
        return "host not found";
    case HttpError::ConnectionRefused:
        return "connection refused";
    case HttpError::ConnectionReset:
        return "connection reset";
    case HttpError::ClosedEarly:
        return "closed by the engine before the page was complete";
    case HttpError::TimedOut:
        return "time-out after " + QByteArray::number((entry.silenceTimeout + 999) / 1000) +
               " s of silence";
    case HttpError::Tls:
        return "TLS error";
    case HttpError::BodyTooLarge:
        return "page over the body cap of " + QByteArray::number(entry.bodyCap) + " bytes";
    case HttpError::Aborted:
        return "aborted by Stop";
    case HttpError::OutOfMemory:
        return "out of memory";
    case HttpError::Network:
        return "network error";
    }
    return "network error";
}

} // namespace

QByteArray secondsText(qint64 milliseconds)
{
    return QByteArray::number(double(milliseconds) / 1000.0, 'f', 2) + " s";
}

void EngineReportEntry::setAnswer(const HttpResponse &response, qint64 elapsed)
{
    milliseconds = elapsed;
    status = response.status;
    bytes = response.body.size();
    error = response.error;
    // A redirect that spent the last of the budget stands as the response.
    redirectBudgetSpent = response.ok() && response.status >= 300 && response.status < 400 &&
                          response.redirectBudget <= 0;
}

QByteArray EngineReportEntry::reasonText() const
{
    if (error != HttpError::None)
        return errorText(*this);
    if (redirectBudgetSpent)
        return "redirect budget spent (HTTP " + QByteArray::number(status) + ')';
    if (found > 0)
        return {};
    const QByteArray code = "HTTP " + QByteArray::number(status);
    if (status == 403 || status == 429 || status == 503)
        return "refused by the engine (" + code + ')';
    const QByteArray what = totals ? "no totals" : "no links";
    if (status >= 200 && status < 300)
        return what + " matched the engine's pattern: its page may have changed";
    return what + " matched the engine's pattern (" + code + ')';
}

QByteArray EngineReportEntry::failureKind() const
{
    switch (error) {
    case HttpError::None:
        break;
    case HttpError::InvalidUrl:
        return "invalid-url";
    case HttpError::HostNotFound:
        return "host-not-found";
    case HttpError::ConnectionRefused:
        return "connection-refused";
    case HttpError::ConnectionReset:
        return "connection-reset";
    case HttpError::ClosedEarly:
        return "closed-early";
    case HttpError::TimedOut:
        return "time-out";
    case HttpError::Tls:
        return "tls";
    case HttpError::BodyTooLarge:
        return "body-cap";
    case HttpError::Aborted:
        return "aborted";
    case HttpError::OutOfMemory:
        return "out-of-memory";
    case HttpError::Network:
        return "network";
    }
    if (error != HttpError::None)
        return "network";
    if (redirectBudgetSpent)
        return "redirect-budget";
    if (found > 0)
        return {};
    if (status == 403 || status == 429 || status == 503)
        return "refused";
    return "no-match";
}

QByteArray EngineReportEntry::line() const
{
    QByteArray text = engine + ": ";
    if (error != HttpError::None)
        return text + reasonText() + ", " + secondsText(milliseconds);
    text += "HTTP " + QByteArray::number(status) + ", " + plural(bytes, "byte", "bytes") + ", " +
            secondsText(milliseconds) + ", " +
            (totals ? plural(found, "total", "totals") : plural(found, "link", "links"));
    const QByteArray reason = reasonText();
    if (!reason.isEmpty())
        text += ": " + reason;
    return text;
}

QByteArray EngineReport::summaryLine() const
{
    int answered = 0;
    qint64 found = 0;
    bool totals = false;
    QByteArrayList failures;
    for (const EngineReportEntry &entry : m_entries) {
        found += entry.found;
        totals = entry.totals;
        const QByteArray reason = entry.reasonText();
        if (reason.isEmpty())
            ++answered;
        else
            failures.append(entry.engine + ": " + reason);
    }
    QByteArray text = plural(m_entries.size(), "engine", "engines") + " asked";
    if (m_entries.isEmpty())
        return "No engine asked";
    text += ": " + QByteArray::number(answered) + " answered, " +
            (totals ? plural(found, "total", "totals") : plural(found, "link", "links"));
    for (const QByteArray &failure : failures)
        text += "; " + failure;
    return text;
}
