#pragma once

#include <QByteArray>
#include <QList>

// One row of the engine table. Texts are addressed by their sub-item numbers
// in the engine list: 0 result count, 1 query prefix, 2 count key, 3 link
// pattern, 4 empty, 5 total pattern, 6 empty, 7 maximum count.
struct EngineRow
{
    QByteArray name;
    bool ticked = false;
    int image = 0;
    QByteArray resultCount;  // sub-item 0
    QByteArray queryPrefix;  // sub-item 1
    QByteArray countKey;     // sub-item 2
    QByteArray linkPattern;  // sub-item 3
    QByteArray unused4;      // sub-item 4
    QByteArray totalPattern; // sub-item 5
    QByteArray unused6;      // sub-item 6
    QByteArray maximumCount; // sub-item 7

    // Only engines of the user's own have these; the built-in rows leave
    // them empty and their links go to the run as the page wrote them.
    // linkParameter: a query parameter whose value, once percent-decoded,
    // replaces the link when it is an http or https URL (result pages that
    // wrap their links in redirectors). relativeLinks: "/path", "//host/path"
    // and "path" links are resolved against the engine's query URL.
    QByteArray linkParameter;
    bool relativeLinks = false;

    // How the query is asked and the answer read, beyond a prefix and a
    // pattern; empty (false) behaves as a row without them. The JSON keys
    // of the engines file are given where they differ from the name.
    QByteArray urlTemplate;  // "url": {query}, {count}, {secret:NAME}; replaces queryPrefix
    QByteArray method;       // "GET" (when empty) or "POST"
    QByteArray bodyTemplate; // "body": a form sent with POST, same placeholders
    QByteArray headers;      // "Name: value" lines separated by "\n", same placeholders
    bool cookies = false;    // keep cookies set during the query's own redirects
    QByteArray linkJson;     // a JSON path to the links; replaces linkPattern
    QByteArray totalJson;    // a JSON path to the totals; replaces totalPattern
    QByteArray decode;       // "none" (when empty), "html" or "json": applied to each item
    QByteArray linkEncoding; // "percent" (when empty) or "base64url": linkParameter's value
    QByteArray linkPrefix;   // dropped from linkParameter's value before it is decoded
    QByteArray linkSegment;  // key of a path segment "KEY=<percent-encoded target>"

    bool operator==(const EngineRow &) const = default;
};

// The seven built-in engines in table order, with their start-up ticks.
QList<EngineRow> builtInEngines();

// Query prefix, every byte of the search string as "%XX", count key, count
// text. A row without a count key is sent no count.
QByteArray BuildQueryUrl(const EngineRow &row, const QByteArray &searchString,
                         const QByteArray &countText);
