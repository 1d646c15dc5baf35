#include "engines/EngineReport.h"

#include "platform/Settings.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace {

QByteArray plural(qint64 count, const char *one, const char *many)
{
    return QByteArray::number(count) + ' ' + (count == 1 ? one : many);
}

QByteArray errorText(const EngineReportEntry &entry)
{
    if (!entry.unknownKind.isEmpty())
        return entry.unknownKind;
    QByteArray figure;
    if (entry.error == HttpError::TimedOut)
        figure = QByteArray::number((entry.silenceTimeout + 999) / 1000);
    else if (entry.error == HttpError::BodyTooLarge)
        figure = QByteArray::number(entry.bodyCap);
    else if (HttpErrors::isProxyError(entry.error))
        figure = entry.proxy.isEmpty() ? QByteArray("(unknown)") : entry.proxy;
    return HttpErrors::filled(HttpErrors::words(entry.error).engineWords, figure);
}

// An engine that turns automated queries away says so with these.
bool isRefusal(int status)
{
    return status == 403 || status == 429 || status == 503;
}

} // namespace

QByteArray proxyAddress(const HttpOptions &options)
{
    if (options.proxy.isEmpty())
        return {};
    const int port =
        options.proxyPort > 0 && options.proxyPort <= 65535 ? options.proxyPort : defaultProxyPort;
    return options.proxy + ':' + QByteArray::number(port);
}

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

QByteArray readingWord(EngineReportEntry::Reading reading)
{
    switch (reading) {
    case EngineReportEntry::Reading::Read:
        break;
    case EngineReportEntry::Reading::MissingSecret:
        return "missing-secret";
    case EngineReportEntry::Reading::NotJson:
        return "not-json";
    case EngineReportEntry::Reading::NoPattern:
        return "no-pattern";
    }
    return {};
}

EngineReportEntry::Reading readingOf(QByteArrayView word)
{
    using Reading = EngineReportEntry::Reading;
    for (const Reading reading : {Reading::MissingSecret, Reading::NotJson, Reading::NoPattern}) {
        if (word == readingWord(reading))
            return reading;
    }
    return Reading::Read;
}

EngineReportEntry::Outcome EngineReportEntry::outcome() const
{
    if (reading == Reading::MissingSecret)
        return Outcome::MissingSecret;
    if (error != HttpError::None)
        return Outcome::Failed;
    if (redirectBudgetSpent)
        return Outcome::RedirectBudgetSpent;
    if (found > 0)
        return Outcome::Answered;
    if (isRefusal(status))
        return Outcome::Refused;
    if (reading == Reading::NotJson)
        return Outcome::NotJson;
    return reading == Reading::NoPattern ? Outcome::NoPattern : Outcome::NoMatch;
}

QByteArray EngineReportEntry::reasonText() const
{
    const QByteArray code = "HTTP " + QByteArray::number(status);
    const QByteArray what = totals ? "no totals" : "no links";
    switch (outcome()) {
    case Outcome::Answered:
        return {};
    case Outcome::MissingSecret:
        return "not asked: the secret \"" + missingSecret + "\" is not set";
    case Outcome::Failed:
        return errorText(*this);
    case Outcome::NotJson:
        return "not a JSON answer (" + code + ')';
    case Outcome::NoPattern:
        return totals ? "the engine has no total pattern" : "the engine has no link pattern";
    case Outcome::RedirectBudgetSpent:
        return "redirect budget spent (" + code + ')';
    case Outcome::Refused:
        return "refused by the engine (" + code + ')';
    case Outcome::NoMatch:
        break;
    }
    if (status >= 200 && status < 300)
        return what + " matched the engine's pattern: its page may have changed";
    return what + " matched the engine's pattern (" + code + ')';
}

QByteArray EngineReportEntry::failureKind() const
{
    switch (outcome()) {
    case Outcome::Answered:
        break;
    case Outcome::MissingSecret:
    case Outcome::NotJson:
    case Outcome::NoPattern:
        return readingWord(reading);
    case Outcome::Failed:
        return unknownKind.isEmpty() ? QByteArray(HttpErrors::words(error).kind) : unknownKind;
    case Outcome::RedirectBudgetSpent:
        return "redirect-budget";
    case Outcome::Refused:
        return "refused";
    case Outcome::NoMatch:
        return "no-match";
    }
    return {};
}

QByteArray EngineReportEntry::line() const
{
    QByteArray text = engine + ": ";
    if (outcome() == Outcome::MissingSecret)
        return text + reasonText();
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

QByteArray EngineReport::summaryLine(qsizetype maxNameBytes, qsizetype maxBytes) const
{
    if (m_entries.isEmpty())
        return "No engine asked";
    int answered = 0;
    qint64 found = 0;
    bool totals = false;
    for (const EngineReportEntry &entry : m_entries) {
        found += entry.found;
        totals = entry.totals;
        if (entry.answered())
            ++answered;
    }
    QByteArray text = plural(m_entries.size(), "engine", "engines") +
                      " asked: " + QByteArray::number(answered) + " answered, " +
                      (totals ? plural(found, "total", "totals") : plural(found, "link", "links"));
    appendFailures(text, maxNameBytes, maxBytes, false);
    return maxBytes >= 0 && text.size() > maxBytes ? cutText(text, maxBytes) : text;
}

void EngineReport::appendFailures(QByteArray &text, qsizetype maxNameBytes, qsizetype maxBytes,
                                  bool leaveOutStopped) const
{
    QList<QByteArray> proxiesNamed;
    for (const EngineReportEntry &entry : m_entries) {
        if (maxBytes >= 0 && text.size() > maxBytes)
            break;
        if (entry.answered() || (leaveOutStopped && entry.error == HttpError::Aborted))
            continue;
        // The proxy's failure is no engine's: said once, without a name.
        if (HttpErrors::isProxyError(entry.error) && entry.unknownKind.isEmpty()) {
            const QByteArray reason = entry.reasonText();
            if (!proxiesNamed.contains(reason)) {
                proxiesNamed.append(reason);
                text += "; " + reason;
            }
            continue;
        }
        text += "; " + (maxNameBytes >= 0 ? cutText(entry.engine, maxNameBytes) : entry.engine) +
                ": " + entry.reasonText();
    }
}

bool EngineReport::noneFound() const
{
    return !m_entries.isEmpty() &&
           std::none_of(m_entries.cbegin(), m_entries.cend(), [](const EngineReportEntry &entry) {
               // A proxy that failed says nothing of the engines.
               return entry.found > 0 || entry.error == HttpError::Aborted ||
                      HttpErrors::isProxyError(entry.error);
           });
}
