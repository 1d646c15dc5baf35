#pragma once

#include "engines/EngineTable.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>

// What is sent to ask an engine one query.
struct EngineQuery
{
    QByteArray method; // "GET" or "POST"
    QByteArray url;
    QByteArray body;               // a form, only with POST
    QByteArrayList headers;        // "Name: value"
    bool cookies = false;          // keep cookies set during the query's own redirects
    QByteArray shownUrl;           // url with "{secret:NAME}" in place of each secret's value
    QByteArrayList missingSecrets; // the engine is not asked while any is missing
};

// A secret's name -> its value.
using SecretValues = QHash<QByteArray, QByteArray>;

// The query for a search string. A row with a url template fills it in, one
// without takes BuildQueryUrl. In templates (url, body, headers):
//   {query}        every byte of the search string as "%XX"
//   {count}        countText, bytes other than A-Z a-z 0-9 - . _ ~ as "%XX"
//   {secret:NAME}  the secret's value, encoded as {count} in the url and the
//                  body, as it is in a header
// A secret that has no value, or empty, is missing; so is one holding CR,
// LF or NUL for a header. A body is sent only with POST: GET sends none.
EngineQuery engineQuery(const EngineRow &row, const QByteArray &searchString,
                        const QByteArray &countText, const SecretValues &secrets = {});

// Every secret the row's templates name, each once, in the order named.
QByteArrayList secretNames(const EngineRow &row);

// Why text is no template: an unknown placeholder or a "{" not closed. An
// empty text when it is one.
QString templateProblem(const QByteArray &text);

// Why text is no set of header lines: a template's problem, a line without
// a name and colon ("Name: value", the name without blanks or placeholders)
// or one holding CR or NUL. An empty text when it is one.
QString headersProblem(const QByteArray &text);
