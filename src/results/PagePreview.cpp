#include "results/PagePreview.h"

#include "platform/Below33.h"
#include "platform/CaseFold.h"
#include "platform/PageCharset.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// Position of the first c in data[from..size), or size when there is none.
qsizetype findByte(const char *data, qsizetype size, char c, qsizetype from)
{
    if (from >= size)
        return size;
    const void *hit = std::memchr(data + from, c, size_t(size - from));
    return hit ? static_cast<const char *>(hit) - data : size;
}

// First position of needle ("<" and more) in data[from..size); -1 for none.
qsizetype indexOfTag(const char *data, qsizetype size, QByteArrayView needle, qsizetype from)
{
    const qsizetype last = size - needle.size();
    for (qsizetype at = from; at <= last; ++at) {
        at = findByte(data, last + 1, needle.front(), at);
        if (at > last)
            break;
        if (std::memcmp(data + at, needle.data(), size_t(needle.size())) == 0)
            return at;
    }
    return -1;
}

// The steps below shrink the text in place: bytes already kept lie in
// front of the read position, so kept runs move down with memmove.
class Compactor
{
public:
    explicit Compactor(QByteArray &text) : m_text(text), m_data(text.data()) {}

    char *data() const { return m_data; }
    qsizetype kept() const { return m_kept; }

    void keep(qsizetype from, qsizetype length)
    {
        if (length > 0 && from != m_kept)
            std::memmove(m_data + m_kept, m_data + from, size_t(length));
        m_kept += length;
    }
    void put(char c) { m_data[m_kept++] = c; }
    void dropFrom(qsizetype position) { m_kept = position; }
    void finish(qsizetype from) // keeps data[from..] and ends the text there
    {
        keep(from, m_text.size() - from);
        m_text.truncate(m_kept);
    }

private:
    QByteArray &m_text;
    char *m_data;
    qsizetype m_kept = 0;
};

// First position of needle in the text made of the kept bytes followed by
// data[from..size), given that the kept bytes hold no whole occurrence.
// Positions count in that joined text, so a match may straddle the seam.
qsizetype firstAcrossSeam(const Compactor &text, qsizetype from, qsizetype size,
                          QByteArrayView needle)
{
    const qsizetype kept = text.kept();
    const qsizetype tail = std::min(kept, needle.size() - 1);
    if (tail > 0) {
        char window[32];
        const qsizetype ahead = std::min(size - from, needle.size() - 1);
        std::memcpy(window, text.data() + kept - tail, size_t(tail));
        std::memcpy(window + tail, text.data() + from, size_t(ahead));
        const qsizetype at = QByteArrayView(window, tail + ahead).indexOf(needle);
        if (at >= 0 && at < tail)
            return kept - tail + at;
    }
    const qsizetype at = indexOfTag(text.data(), size, needle, from);
    return at < 0 ? -1 : kept + (at - from);
}

// Calls line(view) for every line of text, split at CR LF, lone CR and lone
// LF; with skipBlank, lines of bytes 0 to 32 alone are passed over. A line
// callback that returns a bool ends the walk by returning false.
template <typename OnLine> void forEachLine(QByteArrayView text, bool skipBlank, OnLine line)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    qsizetype nextCr = findByte(data, size, '\r', 0);
    qsizetype nextLf = findByte(data, size, '\n', 0);
    qsizetype start = 0;
    for (;;) {
        if (nextCr < start)
            nextCr = findByte(data, size, '\r', start);
        if (nextLf < start)
            nextLf = findByte(data, size, '\n', start);
        const qsizetype end = std::min(nextCr, nextLf);
        const bool blank = skipBlank && std::all_of(data + start, data + end, isBelow33);
        if (!blank) {
            const QByteArrayView view(data + start, end - start);
            if constexpr (std::is_same_v<std::invoke_result_t<OnLine &, QByteArrayView>, bool>) {
                if (!line(view))
                    return;
            } else {
                line(view);
            }
        }
        if (end == size)
            return;
        start = end + ((data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1);
    }
}

// Calls link(bytes) for the link of every tag in page order, while it
// returns true. Tags are cut out by the same rule as stripTags; stray ">"
// characters never start a tag, so only "<" needs looking for.
template <typename OnLink> void forEachLink(const QByteArray &pageText, OnLink link)
{
    qsizetype open = 0;
    while ((open = pageText.indexOf('<', open)) >= 0) {
        const qsizetype close = pageText.indexOf('>', open + 1);
        if (close < 0)
            return;
        QByteArray value = tagLink(QByteArrayView(pageText).sliced(open, close - open + 1));
        if (!value.isEmpty() && !link(std::move(value)))
            return;
        open = close + 1;
    }
}

} // namespace

QByteArray readSavedPageText(const QByteArray &fileBytes)
{
    // Measured first, so a page of many short lines is written in one go
    // without the text ever growing past its final size.
    qsizetype lines = 0;
    qsizetype length = 0;
    forEachLine(fileBytes, false, [&](QByteArrayView line) {
        ++lines;
        length += line.size();
    });
    // The last line break of the file ends its last line instead of starting
    // an empty one.
    const bool endsWithBreak =
        fileBytes.isEmpty() || fileBytes.endsWith('\r') || fileBytes.endsWith('\n');
    QByteArray text(length + 2 * lines - (endsWithBreak ? 2 : 0), Qt::Uninitialized);
    char *out = text.data();
    char *const end = out + text.size();
    forEachLine(fileBytes, false, [&](QByteArrayView line) {
        if (!line.isEmpty()) {
            std::memcpy(out, line.data(), size_t(line.size()));
            out += line.size();
        }
        if (out != end) {
            *out++ = '\r';
            *out++ = '\n';
        }
    });
    return text;
}

QByteArray cutBeforeBody(QByteArray text)
{
    static constexpr QByteArrayView foldedBody = "<BODY";
    const qsizetype body = FoldedText(text, foldedBody.size()).indexOf(foldedBody, 0, text.size());
    if (body < 0)
        return text;
    const qsizetype tagEnd = text.indexOf('>', body + 5);
    text.remove(0, tagEnd < 0 ? body + 5 : tagEnd + 1);
    return text;
}

QByteArray removeScripts(QByteArray text)
{
    static constexpr QByteArrayView open = "<script";
    static constexpr QByteArrayView close = "</script";

    // The kept front of the text never holds "<script" or "</script", so each
    // search resumes at the seam between kept and unread bytes.
    const qsizetype size = text.size();
    if (indexOfTag(text.constData(), size, open, 0) < 0)
        return text;
    Compactor kept(text);
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = firstAcrossSeam(kept, from, size, open);
        if (start < 0)
            break;
        const qsizetype end = firstAcrossSeam(kept, from, size, close);
        if (end < start)
            break;
        // The byte after "</script" goes too; normally it is the ">".
        const qsizetype resume = std::min(size, from + (end + close.size() + 1 - kept.kept()));
        if (start < kept.kept())
            kept.dropFrom(start);
        else
            kept.keep(from, start - kept.kept());
        from = resume;
    }
    kept.finish(from);
    return text;
}

QByteArray stripTags(QByteArray text)
{
    // A ">" is dropped only while some "<" still follows it.
    const qsizetype lastOpen = text.lastIndexOf('<');
    if (lastOpen < 0)
        return text;
    const qsizetype size = text.size();
    Compactor kept(text);
    const char *data = kept.data();
    qsizetype nextOpen = findByte(data, size, '<', 0);
    qsizetype nextClose = findByte(data, size, '>', 0);
    qsizetype at = 0;
    while (at <= lastOpen) {
        if (nextOpen < at)
            nextOpen = findByte(data, size, '<', at);
        if (nextClose < at)
            nextClose = findByte(data, size, '>', at);
        kept.keep(at, std::min(nextOpen, nextClose) - at);
        if (nextClose < size) {
            // A ">" before the next "<", or the first ">" after a "<" that
            // ends its tag.
            at = nextClose + 1;
        } else {
            at = nextOpen; // nothing can be removed any more: keep the rest as it is
            break;
        }
    }
    kept.finish(at);
    return text;
}

QByteArray collapseBlankLines(QByteArray text)
{
    const qsizetype size = text.size();
    Compactor kept(text);
    const char *data = kept.data();
    qsizetype runStart = 0;
    for (qsizetype at = findByte(data, size - 3, '\r', 0); at < size - 3;
         at = findByte(data, size - 3, '\r', at)) {
        if (data[at + 1] == '\n' && data[at + 2] == '\r' && data[at + 3] == '\n') {
            // Dropping the first pair can only bring another pair to this same place.
            kept.keep(runStart, at - runStart);
            at += 2;
            runStart = at;
        } else {
            ++at;
        }
    }
    kept.finish(runStart);
    return text;
}

QByteArray replaceNbsp(QByteArray text)
{
    // A space never helps to form an entity, and "&nbsp;" is "&nbsp" followed by
    // ";", so one sweep does both replacements in their order.
    static constexpr QByteArrayView nbsp = "&nbsp";
    const qsizetype size = text.size();
    if (text.indexOf(nbsp) < 0)
        return text;
    Compactor kept(text);
    const char *data = kept.data();
    qsizetype runStart = 0;
    for (qsizetype at = findByte(data, size, '&', 0); at < size;
         at = findByte(data, size, '&', at)) {
        if (at + nbsp.size() > size ||
            std::memcmp(data + at, nbsp.data(), size_t(nbsp.size())) != 0) {
            ++at;
            continue;
        }
        kept.keep(runStart, at - runStart);
        kept.put(' ');
        at += nbsp.size();
        if (at < size && data[at] == ';')
            ++at;
        runStart = at;
    }
    kept.finish(runStart);
    return text;
}

QByteArray previewText(QByteArray pageText)
{
    QByteArray text = cutBeforeBody(std::move(pageText));
    text = removeScripts(std::move(text));
    text = stripTags(std::move(text));
    text = collapseBlankLines(std::move(text));
    return replaceNbsp(std::move(text));
}

QByteArrayList visibleLines(const QByteArray &text)
{
    QByteArrayList lines;
    forEachLine(text, true, [&lines](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

QByteArray tagLink(QByteArrayView tag)
{
    // Every marker holds "=", which most tags lack.
    if (!tag.contains('='))
        return {};
    const QByteArray folded = foldCase(tag);
    const auto find = [&folded](QByteArrayView marker, qsizetype from = 0) {
        return from < 0 ? -1 : indexOfFolded(folded, marker, from);
    };
    const qsizetype src = find("SRC=");
    const qsizetype href = find("HREF=");
    // A quoted marker is a plain one too, so it never comes before the first.
    const qsizetype quotedSrc = find("SRC=\"", src);
    const qsizetype quotedHref = find("HREF=\"", href);

    // In order of priority: where the marker is, its length, and the byte
    // that ends the value after it.
    const struct
    {
        qsizetype at;
        qsizetype length;
        char end;
    } markers[] = {{quotedSrc, 5, '"'}, {quotedHref, 6, '"'}, {src, 4, ' '}, {href, 5, ' '}};
    for (const auto &marker : markers) {
        if (marker.at < 0)
            continue;
        QByteArrayView link = tag.sliced(marker.at + marker.length);
        const qsizetype stop = link.indexOf(marker.end);
        if (stop >= 0)
            link.truncate(stop);
        return link.toByteArray();
    }
    return {};
}

QByteArrayList pageLinks(const QByteArray &pageText)
{
    QByteArrayList links;
    forEachLink(pageText, [&links](QByteArray link) {
        links.append(std::move(link));
        return true;
    });
    return links;
}

QString decodePage(const QByteArray &bytes, QByteArrayView charset, QByteArrayView fallback)
{
    return QString::fromUtf8(decodeText(bytes, charset, fallback).text);
}

namespace {

// Gathers decoded lines until the head is full.
class HeadLines
{
public:
    HeadLines(qsizetype maxLines, qsizetype maxChars) : m_linesLeft(maxLines), m_charsLeft(maxChars)
    {}

    // Takes the next line; false once nothing more fits.
    bool add(QByteArrayView line)
    {
        if (m_linesLeft == 0 || m_charsLeft == 0) {
            m_head.cut = true;
            return false;
        }
        // A character takes at most four bytes of UTF-8, so a long line is
        // decoded only as far as it can be shown; a character cut there
        // falls beyond what is kept.
        const qsizetype enough = m_charsLeft < line.size() / 4 ? m_charsLeft * 4 + 4 : line.size();
        bool cutHere = enough < line.size();
        QString text = QString::fromUtf8(line.first(enough));
        if (text.size() > m_charsLeft) {
            qsizetype keep = m_charsLeft;
            if (text.at(keep - 1).isHighSurrogate())
                --keep;
            text.truncate(keep);
            cutHere = true;
        }
        --m_linesLeft;
        m_charsLeft -= text.size();
        m_head.lines.append(std::move(text));
        if (cutHere)
            m_head.cut = true;
        return !cutHere;
    }

    PreviewHead take() { return std::move(m_head); }

private:
    qsizetype m_linesLeft;
    qsizetype m_charsLeft;
    PreviewHead m_head;
};

} // namespace

PreviewJob::PreviewJob(const QString &path, bool linksMode, qsizetype maxLines, qsizetype maxChars)
    : m_path(path), m_linksMode(linksMode), m_maxLines(maxLines), m_maxChars(maxChars)
{
    // A page of the run folder is a plain file: a link would show a file
    // from elsewhere, a pipe hold the window for ever.
    SafeFile::Opened opened = SafeFile::open(path);
    if (!opened.file) {
        m_error = opened.error;
        m_stage = Stage::Done;
        return;
    }
    m_file = std::move(opened.file);
    m_bytes.resize(m_file->size());
}

PreviewJob::PreviewJob(QByteArray fileBytes, bool linksMode, qsizetype maxLines, qsizetype maxChars)
    : m_linksMode(linksMode), m_maxLines(maxLines), m_maxChars(maxChars), m_stage(Stage::Encoding),
      m_bytes(std::move(fileBytes))
{}

PreviewJob::~PreviewJob() = default;

bool PreviewJob::step()
{
    switch (m_stage) {
    case Stage::Reading: {
        constexpr qsizetype slice = 2 * 1024 * 1024;
        const qsizetype wanted = std::min(slice, m_bytes.size() - m_read);
        const qint64 got = wanted > 0 ? m_file->read(m_bytes.data() + m_read, wanted) : 0;
        if (got < 0) {
            m_error = m_file->errorString();
            m_stage = Stage::Done;
            m_file.reset();
            m_bytes.clear();
            return false;
        }
        m_read += got;
        // A file that shrank meanwhile ends early.
        if (got == 0 || m_read == m_bytes.size())
            finishReading();
        break;
    }
    case Stage::Encoding:
        // The bytes go into the reading: the page is held at most twice.
        m_text = decodeText(std::move(m_bytes), m_charset, m_fallback).text;
        m_bytes = QByteArray();
        m_stage = Stage::Lines;
        break;
    case Stage::Lines:
        m_text = readSavedPageText(m_text);
        m_stage = m_linksMode ? Stage::Head : Stage::Body;
        break;
    case Stage::Body:
        m_text = cutBeforeBody(std::move(m_text));
        m_stage = Stage::Scripts;
        break;
    case Stage::Scripts:
        m_text = removeScripts(std::move(m_text));
        m_stage = Stage::Tags;
        break;
    case Stage::Tags:
        m_text = stripTags(std::move(m_text));
        m_stage = Stage::BlankLines;
        break;
    case Stage::BlankLines:
        m_text = collapseBlankLines(std::move(m_text));
        m_stage = Stage::Spaces;
        break;
    case Stage::Spaces:
        m_text = replaceNbsp(std::move(m_text));
        m_stage = Stage::Head;
        break;
    case Stage::Head:
        makeHead();
        m_stage = Stage::Done;
        break;
    case Stage::Done:
        break;
    }
    return m_stage != Stage::Done;
}

void PreviewJob::finishReading()
{
    m_bytes.truncate(m_read);
    m_file.reset();
    m_stage = Stage::Encoding;
}

void PreviewJob::makeHead()
{
    HeadLines head(m_maxLines, m_maxChars);
    const auto add = [&head](QByteArrayView line) { return head.add(line); };
    if (m_linksMode) {
        // A link taken from a tag that spans lines shows on several lines.
        forEachLink(m_text, [&add](const QByteArray &link) {
            bool more = true;
            forEachLine(link, false, [&](QByteArrayView line) { return more = add(line); });
            return more;
        });
    } else {
        forEachLine(m_text, true, add);
    }
    m_text.clear();
    m_head = head.take();
}

void PreviewJob::readAs(QByteArray charset, QByteArray fallback)
{
    m_charset = std::move(charset);
    m_fallback = std::move(fallback);
}

PreviewHead previewHead(QByteArray fileBytes, bool linksMode, qsizetype maxLines,
                        qsizetype maxChars, const QByteArray &charset, const QByteArray &fallback)
{
    PreviewJob job(std::move(fileBytes), linksMode, maxLines, maxChars);
    job.readAs(charset, fallback);
    while (job.step()) {
    }
    return job.takeHead();
}

QStringList previewLines(const QByteArray &fileBytes, bool linksMode, const QByteArray &charset,
                         const QByteArray &fallback)
{
    constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();
    return previewHead(fileBytes, linksMode, unlimited, unlimited, charset, fallback).lines;
}
