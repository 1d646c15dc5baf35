#pragma once

#include "platform/Settings.h"
#include "platform/WindowMemory.h"

#include <QString>
#include <QStringList>

// Where the settings live between runs: the current user's registry on
// Windows, a per-user ini file elsewhere, both under the group
// "Maldreth Korvanel". Each call opens the store and releases it again.
class SettingsStore
{
public:
    // What a value that has never been stored reads as.
    static Settings defaults();

    // The value names, in load and save order.
    static const QStringList &valueNames();
    // A value as it is stored: its text, or "1" or "0" for a switch (UseProxy, OneRequest).
    static QString storedForm(const Settings &values, const QString &name);

    // Reads the values in order into `values`. A value that is absent
    // takes its default; a stored empty text stays empty. A value that
    // cannot be read (not a text, or a number of connections that is not a
    // whole number from 1 to 16, or per host from 1 to 8) takes its default too, the values after
    // it are read all the same, and its name goes into `unreadable`; a store that cannot be read at
    // all gives every default and every name. Returns the error's text, or an empty text.
    static QString load(Settings &values, QStringList *unreadable = nullptr);

    // Writes the values, changed or not, except those named in
    // `leaveAlone`, which keep what the store holds. Returns the error's
    // text, or an empty text.
    static QString save(const Settings &values, const QStringList &leaveAlone = {});

    // The window's own choices, kept beside the settings under names of
    // their own and written at once when they change (which optional columns
    // of the results list show). A switch never stored, or stored as no
    // number, reads as `fallback`. Returns the error's text, or an empty text.
    static bool windowSwitch(const QString &name, bool fallback);
    static QString setWindowSwitch(const QString &name, bool on);

    // An ini file to use instead of the usual place; an empty path restores
    // it. Lets tests and other tools point the store at a folder of their own.
    static void setFilePath(const QString &path);
    // The ini file in use; empty when the store is the registry.
    static QString filePath();

    // The main window's memory, under a group of its own beside the values.
    // Reads into `memory` the texts and switches it names, the engines, the
    // geometry and the splitter; what is absent, of the wrong kind or past
    // its bound keeps what `memory` held, and an engine entry that does not
    // read is left out.
    static void loadWindowMemory(WindowMemory &memory);
    // Writes all of it, replacing what was remembered. Returns the error's
    // text, or an empty text.
    static QString saveWindowMemory(const WindowMemory &memory);
};
