#pragma once

#include "platform/TextCodec.h"
#include "platform/WholeNumber.h"

#include <QString>

// The user settings, one value for the store, the settings dialog, the
// command line and the run. Numbers among the first nine stay texts as typed;
// they are read as whole numbers where they are used.
struct Settings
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
    // How many links a search run screens at once, 1 to 16; 1 asks one
    // request after another.
    int Connections = 1;
};

// The yellow threshold and the redirection budget as every command reads
// them; a text that is not a whole number counts as 10.
inline qint32 yellowThreshold(const Settings &settings)
{
    return readWholeNumber(bytesFromText(settings.Yellow), 10);
}

inline qint32 redirectionBudget(const Settings &settings)
{
    return readWholeNumber(bytesFromText(settings.MaxRedir), 10);
}

constexpr int minConnections = 1;
constexpr int maxConnections = 16;
