#include "cli/CliOptions.h"

#include "platform/TextCodec.h"

namespace {

// Options that take a value, and what each sets.
enum class ValueOption
{
    Engine,
    ResultCount,
    Words,
    NotWords,
    MinSize,
    MaxSize,
    Proxy,
    ProxyPort,
    UserAgent,
    From,
    Referer,
    MaxRedirections,
    Yellow,
    RootDir,
    EnginesFile,
};

const QHash<QString, ValueOption> &valueOptions()
{
    static const QHash<QString, ValueOption> options = {
        {QStringLiteral("--engine"), ValueOption::Engine},
        {QStringLiteral("-e"), ValueOption::Engine},
        {QStringLiteral("--result-count"), ValueOption::ResultCount},
        {QStringLiteral("--words"), ValueOption::Words},
        {QStringLiteral("-w"), ValueOption::Words},
        {QStringLiteral("--not-words"), ValueOption::NotWords},
        {QStringLiteral("-n"), ValueOption::NotWords},
        {QStringLiteral("--min-size"), ValueOption::MinSize},
        {QStringLiteral("--max-size"), ValueOption::MaxSize},
        {QStringLiteral("--proxy"), ValueOption::Proxy},
        {QStringLiteral("--proxy-port"), ValueOption::ProxyPort},
        {QStringLiteral("--user-agent"), ValueOption::UserAgent},
        {QStringLiteral("--from"), ValueOption::From},
        {QStringLiteral("--referer"), ValueOption::Referer},
        {QStringLiteral("--max-redirections"), ValueOption::MaxRedirections},
        {QStringLiteral("--yellow"), ValueOption::Yellow},
        {QStringLiteral("--root-dir"), ValueOption::RootDir},
        {QStringLiteral("--engines-file"), ValueOption::EnginesFile},
    };
    return options;
}

void applyValue(CliOptions &options, ValueOption option, const QString &value)
{
    const QByteArray bytes = bytesFromText(value);
    switch (option) {
    case ValueOption::Engine:
        for (const QString &name : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            options.engines.append(name.trimmed());
        break;
    case ValueOption::ResultCount:
        break; // handled by the caller, which can report a bad form
    case ValueOption::Words:
        options.wordsOk = bytes;
        break;
    case ValueOption::NotWords:
        options.wordsBad = bytes;
        break;
    case ValueOption::MinSize:
        options.minPageSize = bytes;
        break;
    case ValueOption::MaxSize:
        options.maxPageSize = bytes;
        break;
    case ValueOption::Proxy:
        options.proxy = bytes;
        options.useProxy = true;
        break;
    case ValueOption::ProxyPort:
        options.proxyPort = bytes;
        break;
    case ValueOption::UserAgent:
        options.userAgent = bytes;
        break;
    case ValueOption::From:
        options.localMail = bytes;
        break;
    case ValueOption::Referer:
        options.referer = bytes;
        break;
    case ValueOption::MaxRedirections:
        options.maxRedirections = bytes;
        break;
    case ValueOption::Yellow:
        options.yellow = bytes;
        break;
    case ValueOption::RootDir:
        options.rootDir = value;
        break;
    case ValueOption::EnginesFile:
        options.enginesFile = value;
        break;
    }
}

CliParseResult failure(const QString &message)
{
    CliParseResult result;
    result.outcome = CliParseResult::Outcome::Error;
    result.error = message;
    return result;
}

} // namespace

CliParseResult parseCommandLine(const QStringList &arguments)
{
    CliParseResult result;
    CliOptions &options = result.options;
    QStringList positional;
    bool optionsEnded = false;

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            positional.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            result.outcome = CliParseResult::Outcome::Help;
            return result;
        }
        if (argument == QLatin1String("--version")) {
            result.outcome = CliParseResult::Outcome::Version;
            return result;
        }

        // "--name=value" as well as "--name value".
        std::optional<QString> inlineValue;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            inlineValue = argument.mid(equals + 1);
            argument.truncate(equals);
        }

        const auto valueOption = valueOptions().constFind(argument);
        if (valueOption != valueOptions().constEnd()) {
            QString value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                value = arguments.at(++i);
            } else {
                return failure(QStringLiteral("option %1 needs a value").arg(argument));
            }
            if (*valueOption == ValueOption::ResultCount) {
                const qsizetype sign = value.indexOf(QLatin1Char('='));
                if (sign <= 0)
                    return failure(
                        QStringLiteral("option --result-count takes ENGINE=COUNT, not \"%1\"")
                            .arg(value));
                options.resultCounts.insert(value.left(sign).trimmed().toLower(),
                                            bytesFromText(value.mid(sign + 1)));
            } else {
                applyValue(options, *valueOption, value);
            }
            continue;
        }
        if (inlineValue)
            return failure(QStringLiteral("option %1 takes no value").arg(argument));

        if (argument == QLatin1String("--all-words"))
            options.allWords = true;
        else if (argument == QLatin1String("--no-unknown-size"))
            options.unknownSize = false;
        else if (argument == QLatin1String("--no-save"))
            options.save = false;
        else if (argument == QLatin1String("--keep-extension"))
            options.forceHtml = false;
        else if (argument == QLatin1String("--only-good"))
            options.onlyGood = true;
        else if (argument == QLatin1String("--no-proxy"))
            options.useProxy = false;
        else if (argument == QLatin1String("--json"))
            options.json = true;
        else if (argument == QLatin1String("-q") || argument == QLatin1String("--quiet"))
            options.quiet = true;
        else
            return failure(QStringLiteral("unknown option %1").arg(argument));
    }

    if (positional.isEmpty())
        return failure(QStringLiteral("missing command: search, count, engines or try-pattern"));
    const QString command = positional.takeFirst();
    qsizetype wanted = 1;
    if (command == QLatin1String("search")) {
        options.command = CliOptions::Command::Search;
    } else if (command == QLatin1String("count")) {
        options.command = CliOptions::Command::Count;
    } else if (command == QLatin1String("engines")) {
        options.command = CliOptions::Command::Engines;
        wanted = 0;
    } else if (command == QLatin1String("try-pattern")) {
        options.command = CliOptions::Command::TryPattern;
        wanted = 2;
    } else {
        return failure(
            QStringLiteral("unknown command %1: use search, count, engines or try-pattern")
                .arg(command));
    }
    if (positional.size() > wanted)
        return failure(QStringLiteral("unexpected argument %1").arg(positional.at(wanted)));
    if (positional.size() < wanted)
        return failure(options.command == CliOptions::Command::TryPattern
                           ? QStringLiteral("try-pattern takes PATTERN FILE")
                           : QStringLiteral("missing SEARCH_STRING"));
    if (options.command == CliOptions::Command::Engines)
        return result;
    if (options.command == CliOptions::Command::TryPattern) {
        options.pattern = bytesFromText(positional.at(0));
        options.pageFile = positional.at(1);
        return result;
    }
    options.searchString = bytesFromText(positional.first());
    return result;
}

QString cliUsage()
{
    return QStringLiteral(
        "Usage: korvanel-cli search [options] SEARCH_STRING\n"
        "       korvanel-cli count [options] SEARCH_STRING\n"
        "       korvanel-cli engines [--engines-file FILE]\n"
        "       korvanel-cli try-pattern PATTERN FILE\n"
        "\n"
        "search asks the engines for links, sizes, downloads, saves and scores each page,\n"
        "and prints one line per result, best first. count prints each engine's total.\n"
        "engines lists every engine with its fields. try-pattern prints what PATTERN\n"
        "(start*prefix#suffix*end) reads from the saved page FILE, one item a line.\n"
        "\n"
        "Engines:\n"
        "  -e, --engine NAME[,NAME...]  engine to ask (repeatable; default: Google,\n"
        "                               Yandex, Rambler)\n"
        "      --result-count NAME=N    results to ask NAME for (default 10, at most\n"
        "                               the engine's maximum)\n"
        "      --engines-file FILE      the user's engines (default: engines.json beside\n"
        "                               the settings file)\n"
        "Words:\n"
        "  -w, --words LIST             words a page must contain (comma-separated)\n"
        "  -n, --not-words LIST         words a page must not contain\n"
        "      --all-words              require all words, not any one of them\n"
        "Pages:\n"
        "      --min-size KB            download only pages above KB kilobytes\n"
        "      --max-size KB            download only pages below KB kilobytes\n"
        "      --no-unknown-size        skip pages whose size the server does not tell\n"
        "      --no-save                save no pages\n"
        "      --keep-extension         save pages with the link's extension, not .htm\n"
        "      --only-good              list only pages that passed the word tests\n"
        "Settings (default: the desktop program's settings):\n"
        "      --proxy HOST             send every request through this HTTP proxy\n"
        "      --proxy-port PORT        the proxy's port (default 8080)\n"
        "      --no-proxy               use no proxy\n"
        "      --user-agent TEXT        User-Agent header (empty: none)\n"
        "      --from ADDRESS           From header (empty: none)\n"
        "      --referer URL            Referer header (empty: none)\n"
        "      --max-redirections N     redirection budget per link (default 10)\n"
        "      --yellow N               results up to N are yellow, above green\n"
        "      --root-dir DIR           folder that holds the numbered run folders\n"
        "Output:\n"
        "      --json                   print a JSON array instead of tab-separated lines\n"
        "  -q, --quiet                  no progress on standard error\n"
        "  -h, --help                   show this help\n"
        "      --version                show the version\n"
        "\n"
        "Each result line holds: value, size, status (red, yellow, green), link,\n"
        "saved path. Ctrl-C stops after the link in progress. Exit status: 0 done,\n"
        "1 no run folder could be made, 2 bad usage, 130 stopped.\n");
}
