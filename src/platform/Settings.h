#pragma once

#include <QString>

// The nine user settings, one value for the store, the settings dialog, the
// command line and the run. Numbers stay texts as typed; each consumer reads
// them as a whole number with its own fallback.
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
};
