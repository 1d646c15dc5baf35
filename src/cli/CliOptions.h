#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Everything korvanel-cli reads from its command line. Unset optionals fall
// back to the settings store or to the desktop window's start-up values.
struct CliOptions
{
    enum class Subcommand
    {
        Search,
        Count,
        Engines,         // list every engine with its fields
        EngineCatalogue, // list the presets the program ships
        EngineAdd,       // copy a preset into the engines file
        EngineCheck,     // ask each engine one probe search
        TryPattern,      // print what a pattern reads from a saved page
        TryEngine,       // print what an engine reads from a saved answer
        Rescore,         // score a run folder's saved pages again with other words
        Show,            // print a run folder's rows as its manifest holds them
        Secret,          // set, list or remove the values that engines name as {secret:NAME}
    };
    enum class SecretAction
    {
        Set, // the value from standard input
        List,
        Remove,
    };

    Subcommand subcommand = Subcommand::Search;
    SecretAction secretAction = SecretAction::List;
    QByteArray secretName;
    QByteArray searchString;
    QByteArray pattern;                      // try-pattern
    QString pageFile;                        // try-pattern, try-engine
    QByteArray engineName;                   // engines add (the preset), try-engine
    QByteArray probe = "test";               // engines check: the search string asked
    std::optional<QByteArray> newName;       // engines add: the added engine's name
    QString runFolder;                       // rescore, show
    bool update = false;                     // rescore: write the new values to the manifest
    std::optional<QString> enginesFile;      // default: beside the settings file
    QStringList engines;                     // by name; empty: the start-up ticks
    QHash<QString, QByteArray> resultCounts; // engine name (lower case) -> count
    QByteArray wordsOk;
    QByteArray wordsBad;
    bool allWords = false;
    std::optional<QByteArray> minPageSize;
    std::optional<QByteArray> maxPageSize;
    bool unknownSize = true;
    bool save = true;
    bool forceHtml = true;
    bool onlyGood = false;
    bool json = false;
    bool quiet = false;

    std::optional<bool> useProxy;
    std::optional<QByteArray> proxy;
    std::optional<QByteArray> proxyPort;
    std::optional<QByteArray> userAgent;
    std::optional<QByteArray> localMail;
    std::optional<QByteArray> referer;
    std::optional<QByteArray> maxRedirections;
    std::optional<QByteArray> yellow;
    std::optional<QString> rootDir;
    std::optional<int> connections;        // 1 to 16
    std::optional<int> connectionsPerHost; // 1 to 8
    std::optional<QString> fallbackCharset;
    std::optional<bool> oneRequest; // set only by --one-request
};

struct CliParseResult
{
    enum class Outcome
    {
        Run,
        Help,
        Version,
        Error
    };
    Outcome outcome = Outcome::Run;
    CliOptions options;
    QString error; // one line naming the bad option
};

CliParseResult parseCommandLine(const QStringList &arguments);

QString cliUsage();
