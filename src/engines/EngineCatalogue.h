#pragma once

#include "engines/EngineTable.h"

#include <QList>
#include <QString>

// An engine of today the user may add to the table, with what using it takes.
struct EnginePreset
{
    EngineRow engine;
    QString description;   // one line: what it searches
    QString needs;         // "nothing", "key" or "instance"
    QString needsText;     // one line: what exactly it needs
    QString documentation; // the address of its API's documentation
    QString terms;         // one line: rate limits and the like
};

// The presets the program ships, in catalogue order. Each engine is read as
// an entry of the engines file, by the same rules.
QList<EnginePreset> enginePresets();

// The name engine may take beside the user's other engines: its own when
// free, else the first free of "Name 2", "Name 3" and so on; its own when
// none is.
QByteArray freeEngineName(const EngineRow &engine, const QList<EngineRow> &others);
