#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

class QJsonDocument;

// A path into a JSON answer: keys separated by dots, "[]" after a key for
// every element of the array it names, "[]" at the start when the answer
// itself is an array. A key holds any bytes but ".", "[" and "]".
//   hits[].url               {"hits": [{"url": "a"}, {"url": "b"}]}   -> a, b
//   query.pages[].fullurl    {"query": {"pages": [{"fullurl": "c"}]}} -> c
//   [].link                  [{"link": "d"}, {"other": 1}]            -> d
//   rows[][]                 {"rows": [["e", 2], ["f"]]}              -> e, 2, f
//   message.total-results    {"message": {"total-results": 12345678901}} -> 12345678901

// Why path is not a JSON path, or an empty text when it is one.
QString jsonPathProblem(const QByteArray &path);

// The values at path in document, in document order: strings as UTF-8,
// numbers as whole decimal digits without an exponent (a fraction is cut
// off). Nulls, booleans, objects, arrays and missing keys give nothing, so
// a hit without the key is skipped. A path that is not one gives nothing.
// As many values and as long ones as ExtractByPattern takes from a page.
QByteArrayList valuesAtJsonPath(const QJsonDocument &document, const QByteArray &path);
