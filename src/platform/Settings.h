#pragma once

#include <QString>

// The user settings, one value for the store, the settings dialog, the
// command line and the run. Numbers among the first nine stay texts as typed; each
// consumer reads them as a whole number with its own fallback.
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

constexpr int minConnections = 1;
constexpr int maxConnections = 16;
