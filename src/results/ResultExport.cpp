#include "results/ResultExport.h"

#include "platform/Url.h"
#include "results/PrintableText.h"

#include <QFile>

namespace {

// Text as UTF-8, bytes that are not read as U+FFFD.
QByteArray utf8Text(const QByteArray &text)
{
    return text.isValidUtf8() ? text : QString::fromUtf8(text).toUtf8();
}

} // namespace

QByteArray textExport(const QList<ResultRow> &rows)
{
    QByteArray text;
    for (const ResultRow &row : rows)
        text += printableText(row.link, InvalidUtf8::Encode) + "\r\n";
    return text;
}

QByteArray htmlExport(const QByteArray &searchString, const QList<ResultRow> &rows)
{
    QByteArray html = "<html><head><meta charset=\"utf-8\"><title>Korvanel result for '" +
                      escapeHtml(utf8Text(searchString)) + "'</title></head><body>";
    for (const ResultRow &row : rows) {
        // A stray byte of a link is written as the browser would ask for it.
        const QByteArray link = escapeHtml(
            row.link.isValidUtf8() ? row.link : printableText(row.link, InvalidUtf8::Encode));
        html += escapeHtml(utf8Text(row.caption)) + ' ';
        // Any other scheme (javascript:, data:, file:) would run or open
        // something from a page at a click, so it stays text.
        if (Url::isHttpUrl(row.link, Url::Strictness::Scheme))
            html += "<a href=\"" + link + "\">" + link + "</a>";
        else
            html += link;
        html += "<br>\r\n";
    }
    return html;
}

QByteArray escapeHtml(const QByteArray &text)
{
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool writeExportFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(bytes) == bytes.size() && file.flush())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
