#pragma once

#include "support/TestHttpServer.h"

#include <QByteArrayList>
#include <QFile>
#include <QString>

// A saved page's bytes, or a mark that it could not be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A result page in the layout of the Google link pattern.
inline QByteArray googlePage(const QByteArrayList &links)
{
    QByteArray page = "<html><body bgcolor=#fff>";
    for (const QByteArray &link : links)
        page += "<div class=g><a href=\"" + link + "\">title</a></div>";
    return page + "</body></html>";
}

// The requests the server took, as "METHOD /path" without their queries.
inline QByteArrayList methodsAndPaths(const TestHttpServer &server)
{
    QByteArrayList list;
    for (const TestHttpServer::Request &request : server.requests()) {
        QByteArray path = request.path();
        if (const qsizetype query = path.indexOf('?'); query >= 0)
            path.truncate(query);
        list.append(request.method + ' ' + path);
    }
    return list;
}
