#include "results/ResultExport.h"

#include "platform/Url.h"
#include "results/PrintableText.h"

#include <QFile>

QByteArray textExport(const QList<ResultRow> &rows)
{
    QByteArray text;
    for (const ResultRow &row : rows)
        text += printableText(row.link) + "\r\n";
    return text;
}

QByteArray htmlExport(const QByteArray &searchString, const QList<ResultRow> &rows)
{
    QByteArray html = "<html><head><title>Korvanel result for '" + escapeHtml(searchString) +
                      "'</title></head><body>";
    for (const ResultRow &row : rows) {
        const QByteArray link = escapeHtml(row.link);
        html += escapeHtml(row.caption) + ' ';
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
