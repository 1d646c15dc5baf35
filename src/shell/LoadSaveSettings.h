#pragma once

#include <QList>
#include <QString>

class EngineTableModel;
class LiveSettings;
struct EngineRow;

// Copy the settings between the store and the live settings. A failure of
// the store is shown in a message box with its text, and the program goes
// on. A value that could not be read takes its default and is not written
// back until the user changes it.
void LoadSettings(LiveSettings &settings);
void SaveSettings(const LiveSettings &settings);

// Append the user's own engines after the built-in rows, and write them back
// at the end when their ticks or counts changed. A broken entry is shown in a
// message box, kept, and written back as it was. Only what the user changed
// is written, on top of the file as it is then.
void LoadUserEngines(EngineTableModel &engines);
void SaveUserEngines(const EngineTableModel &engines);

// Writes rows as the user's engines at once, for a change made in the engine
// dialog: what changed since the last read or write goes on top of the file
// as it is now. Returns the error's text, or an empty text; a file that does
// not read now is not overwritten.
QString StoreUserEngines(const QList<EngineRow> &rows);
