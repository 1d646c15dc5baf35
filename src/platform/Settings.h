#pragma once

#include "platform/TextCodec.h"
#include "platform/WholeNumber.h"

#include <QString>
#include <optional>

// The limits of the settings, each stated once: the store's defaults, the
// dialog's ranges, the command line's checks and the run's readings follow
// them.
// The proxy's port when none is given or it does not read as a number.
constexpr int defaultProxyPort = 8080;
// The redirection budget and the yellow threshold, as stored at first and
// whenever their texts do not read as whole numbers.
constexpr qint32 defaultRedirections = 10;
constexpr qint32 defaultYellow = 10;
// How many links a search run screens at once; 1 asks one request after
// another.
constexpr int defaultConnections = 1;
constexpr int minConnections = 1;
constexpr int maxConnections = 16;
// Requests of a run to one host at once, so that no site is hammered.
constexpr int defaultConnectionsPerHost = 2;
constexpr int minConnectionsPerHost = 1;
constexpr int maxConnectionsPerHost = 8;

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
    int Connections = defaultConnections;
    int ConnectionsPerHost = defaultConnectionsPerHost;
    // The charset a page is read in when neither its server, its markup nor
    // its bytes tell one; a label such as "windows-1252".
    QString FallbackCharset;
    // Sizes each link from its download's own header instead of asking the
    // header first: one request per link, a download ended at its header when
    // the page is not wanted.
    bool OneRequest = false;

    bool operator==(const Settings &) const = default;
};

// The charset of pages that tell none, when the settings name none: the
// system's legacy code page where it tells one, else windows-1252.
QByteArray systemFallbackCharset();

// The fallback charset every reading of a page uses: the one the settings
// name, or the system's when their label names no charset.
QByteArray fallbackCharset(const Settings &settings);

// The yellow threshold and the redirection budget as every command reads
// them.
inline qint32 yellowThreshold(const Settings &settings)
{
    return readWholeNumber(bytesFromText(settings.Yellow), defaultYellow);
}

inline qint32 redirectionBudget(const Settings &settings)
{
    return readWholeNumber(bytesFromText(settings.MaxRedir), defaultRedirections);
}

// A count as typed or stored: a whole number from least to most, or none.
inline std::optional<int> countFromText(const QString &text, int least, int most)
{
    bool isNumber = false;
    const int number = text.trimmed().toInt(&isNumber);
    if (!isNumber || number < least || number > most)
        return std::nullopt;
    return number;
}

// A number of connections as typed or stored: a whole number in range, or
// none.
inline std::optional<int> connectionsFromText(const QString &text)
{
    return countFromText(text, minConnections, maxConnections);
}

inline std::optional<int> connectionsPerHostFromText(const QString &text)
{
    return countFromText(text, minConnectionsPerHost, maxConnectionsPerHost);
}
