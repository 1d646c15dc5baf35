#pragma once

#include "engines/EngineTable.h"
#include "engines/PatternExtractor.h"
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QString>

// What an engine reads from one page: the links as the run follows them and
// the totals as the count reads them.
struct TrialReading
{
    QByteArray queryUrl; // the URL the links were resolved against, secrets not filled in
    QByteArrayList links;
    QByteArrayList totals;
    bool notJson = false; // the engine reads JSON and the page is none
};

// Reads an engine's answer as readEngineAnswer() does, patterns a piece at a
// time, so that a window showing what a large page gives stays responsive
// while the page is read. An engine with a JSON path is read at once: parsing
// is fast.
class TrialReader
{
public:
    TrialReader(const QByteArray &page, const EngineRow &engine, const QByteArray &searchString);

    // Reads on until the reading is whole (true) or the deadline has passed
    // (false); each call makes some progress.
    bool advance(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The reading, whole once advance() has returned true.
    const TrialReading &reading() const { return m_reading; }

private:
    EngineRow m_engine;
    QByteArray m_page;
    TrialReading m_reading;
    PatternScan m_links;
    PatternScan m_totals;
    bool m_linksTaken = false;
    qsizetype m_followed = 0; // links decoded and rewritten so far
    QByteArray m_base;        // what relative links resolve against
    bool m_done = false;
};

// One page on which an engine's patterns are tried while they are edited:
// the engine's answer to a query, or a page saved in a file. Either is held
// up to maxPage bytes.
class PatternTrial
{
public:
    static constexpr qint64 maxPage = 16 * 1024 * 1024;

    // The engine's answer. A failed request keeps what had been read, as the
    // run does; options are those the request was made with. outOfTime: the
    // request was aborted because the whole of it took too long.
    void setAnswer(const HttpResponse &response, qint64 milliseconds, const HttpOptions &options,
                   bool outOfTime = false);
    // Reads a saved page, its first maxPage bytes when it is larger. Returns
    // the error's text, or an empty text; a failure leaves no page.
    QString readFile(const QString &path);
    void clear();

    bool hasPage() const { return m_kind != Kind::None; }
    const QByteArray &page() const { return m_page; }

    // What the engine reads from the page, the query URL built from the
    // engine's fields and the search string.
    TrialReading read(const EngineRow &engine, const QByteArray &searchString) const;

    // How the page came, and a hint when it gave no links, e.g.
    // "HTTP 200, 48213 bytes, 0.41 s" or "HTTP 429, 9 bytes, 0.02 s: refused
    // by the engine (HTTP 429)" or "connection refused (0.01 s, 0 bytes read)".
    // notJson: the engine reads JSON and the page is none.
    QByteArray status(qsizetype linksFound, bool notJson = false) const;

private:
    enum class Kind
    {
        None,
        Answer,
        File
    };
    Kind m_kind = Kind::None;
    QByteArray m_page;
    // The answer's figures, or the file's name and whether it was cut.
    HttpResponse m_answer;
    qint64 m_milliseconds = 0;
    bool m_outOfTime = false;
    HttpOptions m_options;
    QByteArray m_fileName;
    bool m_cut = false;
};
