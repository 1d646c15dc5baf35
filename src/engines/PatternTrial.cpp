#include "engines/PatternTrial.h"

#include "engines/EngineAnswer.h"
#include "engines/EngineQuery.h"
#include "engines/EngineReport.h"
#include "engines/LinkRewrite.h"
#include "platform/PageCharset.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>

void PatternTrial::setAnswer(const HttpResponse &response, qint64 milliseconds,
                             const HttpOptions &options, bool outOfTime)
{
    m_kind = Kind::Answer;
    m_page = decodeText(response.body.left(maxPage), contentTypeCharset(response.header)).text;
    m_answer = response;
    m_answer.body.clear();
    m_milliseconds = milliseconds;
    m_options = options;
    m_outOfTime = outOfTime && response.error == HttpError::Aborted;
}

QString PatternTrial::readFile(const QString &path)
{
    clear();
    // A pipe or a terminal would wait for input that may never come; the
    // file that was opened is the one checked.
    const SafeFile::Opened opened = SafeFile::open(path, SafeFile::Links::Followed);
    if (!opened.file)
        return opened.error;
    QFile &file = *opened.file;
    QByteArray page = file.read(maxPage + 1);
    if (page.isEmpty() && file.error() != QFileDevice::NoError)
        return file.errorString();
    m_cut = page.size() > maxPage;
    if (m_cut)
        page.truncate(maxPage);
    m_kind = Kind::File;
    m_page = std::move(page);
    m_fileName = bytesFromText(QFileInfo(path).fileName());
    return {};
}

void PatternTrial::clear()
{
    m_kind = Kind::None;
    m_page.clear();
    m_answer = {};
    m_outOfTime = false;
    m_fileName.clear();
    m_cut = false;
}

TrialReader::TrialReader(const QByteArray &page, const EngineRow &engine,
                         const QByteArray &searchString)
    : m_engine(engine), m_page(page), m_links(page, engine.linkPattern),
      m_totals(page, engine.totalPattern)
{
    m_reading.queryUrl = engineQuery(engine, searchString, engine.resultCount).shownUrl;
}

// The links as readEngineAnswer() gives them, then the totals.
bool TrialReader::advance(QDeadlineTimer deadline)
{
    if (m_done)
        return true;
    if (!m_engine.linkJson.isEmpty() || !m_engine.totalJson.isEmpty()) {
        const EngineReading reading = readEngineAnswer(m_engine, m_page, m_reading.queryUrl);
        m_reading.links = reading.links;
        m_reading.totals = reading.totals;
        m_reading.notJson = reading.notJson;
        m_done = true;
        return true;
    }
    if (!m_linksTaken) {
        if (!m_links.advance(deadline))
            return false;
        m_reading.links = m_links.takeItems();
        m_linksTaken = true;
    }
    if (m_followed == 0)
        m_base = answerBase(m_engine, m_page, m_reading.queryUrl);
    while (m_followed < m_reading.links.size()) {
        QByteArray &link = m_reading.links[m_followed++];
        link = followedLink(m_engine, link, m_base);
        if (deadline.hasExpired())
            return false;
    }
    if (!m_totals.advance(deadline))
        return false;
    m_reading.totals = m_totals.takeItems();
    m_done = true;
    return true;
}

TrialReading PatternTrial::read(const EngineRow &engine, const QByteArray &searchString) const
{
    TrialReader reader(m_page, engine, searchString);
    reader.advance();
    return reader.reading();
}

QByteArray PatternTrial::status(qsizetype linksFound, bool notJson) const
{
    const QByteArray size =
        QByteArray::number(m_page.size()) + (m_page.size() == 1 ? " byte" : " bytes");
    if (m_kind == Kind::None)
        return {};
    if (m_kind == Kind::File) {
        QByteArray text = m_fileName + ", " + size;
        if (m_cut)
            text += " (only the first " + QByteArray::number(maxPage) + " bytes read)";
        if (notJson)
            text += ": not JSON";
        return text;
    }
    // The engine report's words, so the pane says what the run would say.
    EngineReportEntry entry;
    entry.setAnswer(m_answer, m_milliseconds);
    entry.bytes = m_page.size(); // the answer keeps no body of its own
    entry.found = linksFound;
    if (notJson)
        entry.reading = EngineReportEntry::Reading::NotJson;
    entry.silenceTimeout = m_options.silenceTimeout;
    entry.bodyCap = m_options.maxBodySize;
    entry.proxy = proxyAddress(m_options);
    const QByteArray seconds = secondsText(m_milliseconds);
    const QByteArray figures = " (" + seconds + ", " + size + " read)";
    if (m_outOfTime)
        return "the whole fetch took too long" + figures;
    if (!m_answer.ok())
        return entry.reasonText() + figures;
    QByteArray text = "HTTP " + QByteArray::number(m_answer.status) + ", " + size + ", " + seconds;
    const QByteArray reason = entry.reasonText();
    if (!reason.isEmpty())
        text += ": " + reason;
    return text;
}
