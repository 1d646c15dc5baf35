#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QList>

// What one engine's page gave a command: where it was asked, what came back
// and how much its pattern read from it.
struct EngineReportEntry
{
    int row = -1; // the engine's row in the engine table
    QByteArray engine;
    QByteArray url;
    // What the pattern read: links for a search, totals for a count.
    bool totals = false;
    int status = 0;
    qint64 bytes = 0;
    qint64 milliseconds = 0;
    qsizetype found = 0;
    HttpError error = HttpError::None;
    bool redirectBudgetSpent = false;
    // The silence time-out the request had, for the text of a time-out.
    int silenceTimeout = 0;
    // The body cap the request had, for the text of a page over it.
    qint64 bodyCap = 0;
    // The proxy the request went through, "host:port"; empty for none. Names
    // the proxy when it is the proxy that failed.
    QByteArray proxy;
    // A failure word of a manifest that this version does not know: the
    // entry reads as failed, with that word as its reason.
    QByteArray unknownKind;

    // What stood between the engine and its answer being read, besides the
    // request itself.
    enum class Reading
    {
        Read,
        MissingSecret, // the engine names a secret that is not set: not asked
        NotJson,       // a JSON path to read, but the answer is no JSON
        NoPattern,     // nothing to read totals with
    };
    Reading reading = Reading::Read;
    QByteArray missingSecret; // the secret's name, for MissingSecret

    enum class Outcome
    {
        Answered,
        MissingSecret,
        Failed, // the request failed
        RedirectBudgetSpent,
        Refused,   // HTTP 403, 429 or 503 and nothing read
        NotJson,   // a page, but not the JSON the engine reads
        NoPattern, // a page, but the engine has no way to read it
        NoMatch,   // a page, but the pattern read nothing from it
    };
    Outcome outcome() const;

    // Takes what the engine's page request gave: status, bytes, error and
    // whether a redirect spent the last of the budget.
    void setAnswer(const HttpResponse &response, qint64 elapsed);

    // Why the engine gave nothing, or a hint when it did but still yielded
    // nothing; empty for an engine that answered.
    QByteArray reasonText() const;
    bool answered() const { return outcome() == Outcome::Answered; }
    // The reason as one fixed word for scripts: "host-not-found",
    // "connection-refused", "time-out", "tls", "body-cap", "aborted",
    // "redirect-budget", "refused", "no-match", "not-json", "no-pattern",
    // "missing-secret" and the like; empty when the engine answered.
    QByteArray failureKind() const;
    // One line, e.g. "Google: HTTP 200, 48213 bytes, 0.41 s, 10 links".
    QByteArray line() const;
};

// The proxy a request with these options goes through, as "host:port";
// empty for none.
QByteArray proxyAddress(const HttpOptions &options);

// A time as the report writes it, e.g. "0.41 s".
QByteArray secondsText(qint64 milliseconds);

// The word a manifest keeps for a reading, and back; an unknown word reads
// as Read.
QByteArray readingWord(EngineReportEntry::Reading reading);
EngineReportEntry::Reading readingOf(QByteArrayView word);

// One entry per engine a command asked, in the order asked.
class EngineReport
{
public:
    void clear() { m_entries.clear(); }
    void append(const EngineReportEntry &entry) { m_entries.append(entry); }
    EngineReportEntry &last() { return m_entries.last(); }
    EngineReportEntry &entry(qsizetype index) { return m_entries[index]; }
    qsizetype size() const { return m_entries.size(); }
    const QList<EngineReportEntry> &entries() const { return m_entries; }

    // E.g. "3 engines asked: 2 answered, 17 links; Yandex: connection refused".
    // A proxy that failed engines is named once, for all of them. For a window, each engine's name
    // cut to maxNameBytes, and no more of the line made than maxBytes, however long the names in a
    // manifest.
    QByteArray summaryLine(qsizetype maxNameBytes = -1, qsizetype maxBytes = -1) const;
    // Whether engines were asked to the end and not one gave a link or a
    // total: engines of long ago may simply be gone. Not when a proxy failed.
    bool noneFound() const;
    // "; Yandex: connection refused" for each engine that gave nothing, a
    // failing proxy named once; engines withdrawn by Stop left out when
    // leaveOutStopped is set. Appended to text while it is within maxBytes.
    void appendFailures(QByteArray &text, qsizetype maxNameBytes, qsizetype maxBytes,
                        bool leaveOutStopped) const;

private:
    QList<EngineReportEntry> m_entries;
};
