#pragma once

#include <QString>

// The nine user settings as the store keeps them. Numbers stay texts as typed;
// each consumer reads them as a whole number with its own fallback.
struct StoredSettings
{
    bool UseProxy = false;
    QString Proxy;
    QString ProxyPort;
    QString LocalMail;
    QString MaxRedir;
    QString Referer;
    QString UserAgent;
    QString Yellow;
    QString RootDir;
};

// Where the settings live between runs: the current user's registry on
// Windows, a per-user ini file elsewhere, both under the group
// "Maldreth Korvanel". Each call opens the store and releases it again.
class SettingsStore
{
public:
    // What a value that has never been stored reads as.
    static StoredSettings defaults();

    // Reads the nine values in order into `values`. A value that is absent
    // takes its default; a stored empty text stays empty. On an error the
    // values read before it keep their new contents and the rest are left
    // alone. Returns the error's text, or an empty text.
    static QString load(StoredSettings &values);

    // Writes all nine values, changed or not. Returns the error's text, or an
    // empty text.
    static QString save(const StoredSettings &values);

    // An ini file to use instead of the usual place; an empty path restores
    // it. Lets tests and other tools point the store at a folder of their own.
    static void setFilePath(const QString &path);
    // The ini file in use; empty when the store is the registry.
    static QString filePath();
};
