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
};

// The seven built-in engines in table order, with their start-up ticks.
QList<EngineRow> builtInEngines();

// Query prefix, every byte of the search string as "%XX", count key, count text.
QByteArray BuildQueryUrl(const EngineRow &row, const QByteArray &searchString,
                         const QByteArray &countText);
