#pragma once

#include "engines/EngineTable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// The user's own engines, kept in a JSON file beside the settings:
//   {"version": 1, "engines": [{"name": ..., "queryPrefix": ..., ...}, ...]}
// Each entry holds the texts of a row under the names of EngineRow's fields,
// "ticked" as true or false and "relativeLinks" as true or false.
//
// Version 2 adds the fields "url", "method", "body", "headers", "linkJson",
// "totalJson", "decode", "linkEncoding", "linkPrefix", "linkSegment" (texts)
// and "cookies" (true or false), each written only when set; a version 1
// file's entries keep meaning what they meant, these keys unread. With
// "url", "queryPrefix" may be missing; with "linkJson", "linkPattern" may.
// A "body" without "method" POST is allowed and not sent. The file is
// written as version 2 only when an entry needs it; the first time a
// version 1 file is so replaced, it is kept beside it as "engines.json.v1".
struct UserEngines
{
    QList<EngineRow> engines;
    // Entries that could not be read, as the file held them; they are written
    // back so that saving never loses what the user wrote.
    QList<QJsonValue> unread;
    // The version of the file the unread entries come from, so that they are
    // written back to a file of a version that reads them as they were.
    int unreadVersion = 1;
    // False when the file as a whole could not be read (damaged, too large,
    // of a later version, a link): it must then not be overwritten.
    bool writable = true;
    // One message naming the file, each broken entry and its problem; empty
    // when everything was read.
    QString error;
};

// The engines file: engines.json in the folder of the settings file, or in the
// user's application data folder where the settings are not a file.
QString defaultEnginesFilePath();

// Reads the file. A file that does not exist gives no engines and no error;
// a link, a pipe or anything but a plain file is not read. Names must be
// unique in any letter case, must not be those of built-in engines, and
// must be names the command line can choose and the eye can tell apart.
UserEngines loadUserEngines(const QString &path);

// Writes the engines and the unread entries, replacing the file as one step
// (a link at its name is replaced, not written through). Refuses a set that
// was loaded from a file it could not read. Returns the error's text, or an
// empty text.
QString saveUserEngines(const QString &path, const UserEngines &engines);

// Writes what changed from base to engines (engines added, edited or
// removed, by name) on top of the file as it is at this moment, so that
// what another writer put there meanwhile stays. A file that does not read
// now as a whole is not overwritten. Returns the error's text, or an empty
// text.
QString mergeUserEngines(const QString &path, const QList<EngineRow> &base,
                         const QList<EngineRow> &engines);

// The entry the file holds for row, for outputs of the same shape.
QJsonObject engineEntry(const EngineRow &row);

// The row one entry of a file of the latest version describes, or the
// problem that keeps it from being one; for entries kept elsewhere in the
// same form, such as the preset catalogue's.
QString readEngineEntry(const QJsonValue &entry, EngineRow &row);

// Why the file could not keep row beside the other engines of its own, by
// the rules a load applies; empty when it can.
QString userEngineProblem(const EngineRow &row, const QList<EngineRow> &others);

// A line per field of the row, "field: value", for listings; the fields of
// version 2 only when set.
QList<std::pair<QString, QByteArray>> engineFields(const EngineRow &row);
