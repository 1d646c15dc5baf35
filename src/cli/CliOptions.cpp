#include "cli/CliOptions.h"

#include "platform/PageCharset.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>

namespace {

struct OptionText
{
    const char *names; // blank-separated, short name first
    const char *valueName;
    const char *description;
};

// Every option, in the order the help lists them.
constexpr OptionText optionTexts[] = {
    {"e engine", "NAME[,NAME...]", "Engine to ask (repeatable; default: Google, Yandex, Rambler)."},
    {"result-count", "NAME=N",
     "Results to ask NAME for (default 10, at most the engine's maximum)."},
    {"engines-file", "FILE",
     "The user's engines (default: engines.json beside the settings file)."},
    {"catalogue", nullptr, "engines: list the engines the program can add instead."},
    {"name", "NAME", "engines add: the added engine's name (default: the preset's)."},
    {"probe", "TEXT", "engines check: the search string each engine is asked (default: test)."},
    {"w words", "LIST", "Words a page must contain (comma-separated)."},
    {"n not-words", "LIST", "Words a page must not contain."},
    {"all-words", nullptr, "Require all words, not any one of them."},
    {"min-size", "KB", "Download only pages above KB kilobytes."},
    {"max-size", "KB", "Download only pages below KB kilobytes."},
    {"no-unknown-size", nullptr, "Skip pages whose size the server does not tell."},
    {"no-save", nullptr, "Save no pages."},
    {"keep-extension", nullptr, "Save pages with the link's extension, not .htm."},
    {"only-good", nullptr, "List only pages that passed the word tests."},
    {"proxy", "HOST", "Send every request through this HTTP proxy."},
    {"proxy-port", "PORT", "The proxy's port (default {port})."},
    {"no-proxy", nullptr, "Use no proxy."},
    {"user-agent", "TEXT", "User-Agent header (empty: none)."},
    {"from", "ADDRESS", "From header (empty: none)."},
    {"referer", "URL", "Referer header (empty: none)."},
    {"max-redirections", "N", "Redirection budget per link (default {redirections})."},
    {"yellow", "N", "Results up to N are yellow, above green."},
    {"root-dir", "DIR", "Folder that holds the numbered run folders."},
    {"j connections", "N",
     "Links screened at once, {min} to {max} (default {connections}; 1 asks one request at a "
     "time)."},
    {"per-host", "N", "Requests per host at once, {hostMin} to {hostMax} (default {perHost})."},
    {"fallback-charset", "LABEL",
     "Charset of pages that tell none (default: the settings', else the system's)."},
    {"one-request", nullptr,
     "Size each link from its download's header: one request per link instead of a HEAD "
     "and a GET (default: the settings')."},
    {"update", nullptr, "rescore: write the new values into the run's manifest."},
    {"json", nullptr, "Print a JSON array instead of tab-separated lines."},
    {"q quiet", nullptr, "No progress on standard error."},
    {"h help", nullptr, "Show this help."},
    {"version", nullptr, "Show the version."},
};

// A description with the settings' limits in place of their names in braces,
// so that the help cannot drift from what the options accept.
QString describedWithLimits(const char *description)
{
    return QString::fromLatin1(description)
        .replace(QLatin1String("{port}"), QString::number(defaultProxyPort))
        .replace(QLatin1String("{redirections}"), QString::number(defaultRedirections))
        .replace(QLatin1String("{min}"), QString::number(minConnections))
        .replace(QLatin1String("{max}"), QString::number(maxConnections))
        .replace(QLatin1String("{connections}"), QString::number(defaultConnections))
        .replace(QLatin1String("{hostMin}"), QString::number(minConnectionsPerHost))
        .replace(QLatin1String("{hostMax}"), QString::number(maxConnectionsPerHost))
        .replace(QLatin1String("{perHost}"), QString::number(defaultConnectionsPerHost));
}

void defineOptions(QCommandLineParser &parser)
{
    // Options are whole words: "-qe" is no bundle of -q and -e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "search asks the engines for links, sizes, downloads, saves and scores each page,\n"
        "and prints one line per result, best first. count prints each engine's total.\n"
        "engines lists every engine with its fields; engines --catalogue lists the\n"
        "engines of today the program knows, and engines add PRESET copies one into the\n"
        "engines file. engines check asks each engine one search and tells which gave\n"
        "links. try-pattern prints what PATTERN (start*prefix#suffix*end) reads\n"
        "from the saved page FILE, one item a line; try-engine prints the links and\n"
        "totals the engine NAME reads from the saved answer FILE.\n"
        "show prints the rows that a run folder's manifest (run.json) holds. rescore\n"
        "scores the run's saved pages again with the words given, without requests.\n"
        "secret set NAME stores a value that engines name, such as an API key, read as\n"
        "one line from standard input; secret list prints the names, secret remove NAME\n"
        "drops one.\n"
        "Settings not given here come from the desktop program's settings."));
    for (const OptionText &option : optionTexts) {
        parser.addOption(QCommandLineOption(
            QString::fromLatin1(option.names).split(QLatin1Char(' ')),
            describedWithLimits(option.description),
            option.valueName ? QString::fromLatin1(option.valueName) : QString()));
    }
}

// The option as the command line spells it, from the name the parser reports.
QString writtenOption(const QString &name, const QStringList &arguments)
{
    QString longForm = QStringLiteral("--") + name;
    const QString shortForm = QLatin1Char('-') + name;
    for (const QString &argument : arguments) {
        QString option = argument.section(QLatin1Char('='), 0, 0);
        if (option == longForm || option == shortForm)
            return option;
    }
    return longForm;
}

// Whether the option of this name takes a value; empty when there is no
// such option.
std::optional<bool> takesValue(QStringView name)
{
    for (const OptionText &option : optionTexts) {
        for (const QLatin1String known : QLatin1String(option.names).tokenize(QLatin1Char(' '))) {
            if (known == name)
                return option.valueName != nullptr;
        }
    }
    return std::nullopt;
}

// The parser's complaint in the program's own words. Unknown options come
// first; else the last option that lacks its value or has one it does not
// take, read as the parser reads the arguments.
QString parseError(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option %1").arg(writtenOption(unknown.first(), arguments));

    QString error;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString written = argument.left(equals);
        const qsizetype dashes = written.startsWith(QLatin1String("--")) ? 2 : 1;
        const std::optional<bool> valued = takesValue(QStringView(written).sliced(dashes));
        if (!valued)
            continue;
        if (*valued && equals < 0) {
            // The next argument is the value, whatever it looks like.
            if (++i == arguments.size())
                error = QStringLiteral("option %1 needs a value").arg(argument);
        } else if (!*valued && equals >= 0) {
            error = QStringLiteral("option %1 takes no value").arg(written);
        }
    }
    return error.isEmpty() ? parser.errorText() : error;
}

CliParseResult outcome(CliParseResult::Outcome outcome)
{
    CliParseResult result;
    result.outcome = outcome;
    return result;
}

// A count option, when given, into count; why it is refused, or empty.
QString countOption(const QCommandLineParser &parser, const QString &name, int least, int most,
                    std::optional<int> &count)
{
    if (!parser.isSet(name))
        return {};
    const QString value = parser.value(name);
    count = countFromText(value, least, most);
    if (count)
        return {};
    return QStringLiteral("option --%1 takes a number from %2 to %3, not \"%4\"")
        .arg(name, QString::number(least), QString::number(most), value);
}

CliParseResult failure(const QString &message)
{
    CliParseResult result = outcome(CliParseResult::Outcome::Error);
    result.error = message;
    return result;
}

// secret set NAME, secret list or secret remove NAME.
CliParseResult parseSecret(const QStringList &positional, CliParseResult result)
{
    CliOptions &options = result.options;
    const QString action = positional.value(0);
    if (action == QLatin1String("list") && positional.size() == 1) {
        options.secretAction = CliOptions::SecretAction::List;
        return result;
    }
    if ((action == QLatin1String("set") || action == QLatin1String("remove")) &&
        positional.size() == 2) {
        options.secretAction = action == QLatin1String("set") ? CliOptions::SecretAction::Set
                                                              : CliOptions::SecretAction::Remove;
        options.secretName = bytesFromText(positional.at(1));
        if (!isSecretName(options.secretName))
            return failure(QStringLiteral("not a secret's name: %1 (letters, digits, '_', '-' "
                                          "and '.', at most 100)")
                               .arg(positional.at(1)));
        return result;
    }
    return failure(QStringLiteral("secret takes set NAME, list or remove NAME"));
}

// What a command lacks when it is given too few arguments.
QString missingArguments(CliOptions::Subcommand subcommand)
{
    switch (subcommand) {
    case CliOptions::Subcommand::TryPattern:
        return QStringLiteral("try-pattern takes PATTERN FILE");
    case CliOptions::Subcommand::TryEngine:
        return QStringLiteral("try-engine takes NAME FILE");
    case CliOptions::Subcommand::EngineAdd:
        return QStringLiteral("engines add takes PRESET");
    case CliOptions::Subcommand::Rescore:
    case CliOptions::Subcommand::Show:
        return QStringLiteral("missing RUN_FOLDER");
    default:
        return QStringLiteral("missing SEARCH_STRING");
    }
}

std::optional<QByteArray> valueIfSet(const QCommandLineParser &parser, const QString &name)
{
    if (!parser.isSet(name))
        return std::nullopt;
    return bytesFromText(parser.value(name));
}

} // namespace

CliParseResult parseCommandLine(const QStringList &arguments)
{
    // Nothing but the program's name.
    if (arguments.size() < 2)
        return failure(QStringLiteral(
            "missing command: search, count, engines, try-pattern, try-engine, rescore, show "
            "or secret"));

    QCommandLineParser parser;
    defineOptions(parser);
    const bool parsed = parser.parse(arguments);

    // Help and version win over everything else; the first one given counts.
    for (const QString &name : parser.optionNames()) {
        if (name == QLatin1String("h") || name == QLatin1String("help"))
            return outcome(CliParseResult::Outcome::Help);
        if (name == QLatin1String("version"))
            return outcome(CliParseResult::Outcome::Version);
    }
    if (!parsed)
        return failure(parseError(parser, arguments));

    CliParseResult result;
    CliOptions &options = result.options;
    for (const QString &value : parser.values(QStringLiteral("engine"))) {
        for (const QString &name : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            options.engines.append(name.trimmed());
    }
    for (const QString &value : parser.values(QStringLiteral("result-count"))) {
        const qsizetype sign = value.indexOf(QLatin1Char('='));
        if (sign <= 0)
            return failure(
                QStringLiteral("option --result-count takes ENGINE=COUNT, not \"%1\"").arg(value));
        options.resultCounts.insert(value.left(sign).trimmed().toLower(),
                                    bytesFromText(value.mid(sign + 1)));
    }
    options.wordsOk = valueIfSet(parser, QStringLiteral("words")).value_or(QByteArray());
    options.wordsBad = valueIfSet(parser, QStringLiteral("not-words")).value_or(QByteArray());
    options.allWords = parser.isSet(QStringLiteral("all-words"));
    options.minPageSize = valueIfSet(parser, QStringLiteral("min-size"));
    options.maxPageSize = valueIfSet(parser, QStringLiteral("max-size"));
    options.unknownSize = !parser.isSet(QStringLiteral("no-unknown-size"));
    options.save = !parser.isSet(QStringLiteral("no-save"));
    options.forceHtml = !parser.isSet(QStringLiteral("keep-extension"));
    options.onlyGood = parser.isSet(QStringLiteral("only-good"));
    options.json = parser.isSet(QStringLiteral("json"));
    options.update = parser.isSet(QStringLiteral("update"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));

    options.proxy = valueIfSet(parser, QStringLiteral("proxy"));
    // The later of --proxy and --no-proxy decides.
    const QStringList names = parser.optionNames();
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        if (*name == QLatin1String("proxy") || *name == QLatin1String("no-proxy")) {
            options.useProxy = *name == QLatin1String("proxy");
            break;
        }
    }
    options.proxyPort = valueIfSet(parser, QStringLiteral("proxy-port"));
    options.userAgent = valueIfSet(parser, QStringLiteral("user-agent"));
    options.localMail = valueIfSet(parser, QStringLiteral("from"));
    options.referer = valueIfSet(parser, QStringLiteral("referer"));
    options.maxRedirections = valueIfSet(parser, QStringLiteral("max-redirections"));
    options.yellow = valueIfSet(parser, QStringLiteral("yellow"));
    if (QString problem = countOption(parser, QStringLiteral("connections"), minConnections,
                                      maxConnections, options.connections);
        !problem.isEmpty())
        return failure(problem);
    if (QString problem = countOption(parser, QStringLiteral("per-host"), minConnectionsPerHost,
                                      maxConnectionsPerHost, options.connectionsPerHost);
        !problem.isEmpty())
        return failure(problem);
    if (parser.isSet(QStringLiteral("fallback-charset"))) {
        const QString value = parser.value(QStringLiteral("fallback-charset"));
        if (charsetForLabel(value.toLatin1()).isEmpty())
            return failure(
                QStringLiteral("option --fallback-charset takes a charset such as windows-1252, "
                               "not \"%1\"")
                    .arg(value));
        options.fallbackCharset = value.trimmed();
    }
    if (parser.isSet(QStringLiteral("one-request")))
        options.oneRequest = true;
    if (parser.isSet(QStringLiteral("root-dir")))
        options.rootDir = parser.value(QStringLiteral("root-dir"));
    if (parser.isSet(QStringLiteral("engines-file")))
        options.enginesFile = parser.value(QStringLiteral("engines-file"));

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return failure(QStringLiteral(
            "missing command: search, count, engines, try-pattern, try-engine, rescore, show "
            "or secret"));
    const QString command = positional.takeFirst();
    qsizetype wanted = 1;
    if (command == QLatin1String("search")) {
        options.subcommand = CliOptions::Subcommand::Search;
    } else if (command == QLatin1String("count")) {
        options.subcommand = CliOptions::Subcommand::Count;
    } else if (command == QLatin1String("engines")) {
        options.subcommand = CliOptions::Subcommand::Engines;
        wanted = 0;
        if (positional.value(0) == QLatin1String("add")) {
            positional.removeFirst();
            options.subcommand = CliOptions::Subcommand::EngineAdd;
            wanted = 1;
        } else if (positional.value(0) == QLatin1String("check")) {
            // The names, as -e takes them.
            positional.removeFirst();
            options.subcommand = CliOptions::Subcommand::EngineCheck;
            for (const QString &value : std::as_const(positional)) {
                for (const QString &name : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    options.engines.append(name.trimmed());
            }
            positional.clear();
        } else if (parser.isSet(QStringLiteral("catalogue"))) {
            options.subcommand = CliOptions::Subcommand::EngineCatalogue;
        }
    } else if (command == QLatin1String("try-pattern")) {
        options.subcommand = CliOptions::Subcommand::TryPattern;
        wanted = 2;
    } else if (command == QLatin1String("try-engine")) {
        options.subcommand = CliOptions::Subcommand::TryEngine;
        wanted = 2;
    } else if (command == QLatin1String("rescore")) {
        options.subcommand = CliOptions::Subcommand::Rescore;
    } else if (command == QLatin1String("show")) {
        options.subcommand = CliOptions::Subcommand::Show;
    } else if (command == QLatin1String("secret")) {
        options.subcommand = CliOptions::Subcommand::Secret;
        return parseSecret(positional, std::move(result));
    } else {
        return failure(QStringLiteral("unknown command %1: use search, count, engines, "
                                      "try-pattern, try-engine, rescore, show or secret")
                           .arg(command));
    }
    if (positional.size() > wanted)
        return failure(QStringLiteral("unexpected argument %1").arg(positional.at(wanted)));
    if (positional.size() < wanted)
        return failure(missingArguments(options.subcommand));
    const struct
    {
        const char *option;
        CliOptions::Subcommand owner;
        const char *ownerName;
    } owned[] = {
        {"update", CliOptions::Subcommand::Rescore, "rescore"},
        {"catalogue", CliOptions::Subcommand::EngineCatalogue, "engines"},
        {"name", CliOptions::Subcommand::EngineAdd, "engines add"},
        {"probe", CliOptions::Subcommand::EngineCheck, "engines check"},
    };
    for (const auto &[option, owner, ownerName] : owned) {
        if (parser.isSet(QLatin1String(option)) && options.subcommand != owner)
            return failure(QStringLiteral("option --%1 belongs to %2")
                               .arg(QLatin1String(option), QLatin1String(ownerName)));
    }
    options.newName = valueIfSet(parser, QStringLiteral("name"));
    if (parser.isSet(QStringLiteral("probe")))
        options.probe = bytesFromText(parser.value(QStringLiteral("probe")));

    switch (options.subcommand) {
    case CliOptions::Subcommand::Engines:
    case CliOptions::Subcommand::EngineCatalogue:
    case CliOptions::Subcommand::EngineCheck:
        break;
    case CliOptions::Subcommand::EngineAdd:
        options.engineName = bytesFromText(positional.at(0));
        break;
    case CliOptions::Subcommand::TryPattern:
        options.pattern = bytesFromText(positional.at(0));
        options.pageFile = positional.at(1);
        break;
    case CliOptions::Subcommand::TryEngine:
        options.engineName = bytesFromText(positional.at(0));
        options.pageFile = positional.at(1);
        break;
    case CliOptions::Subcommand::Rescore:
    case CliOptions::Subcommand::Show:
        options.runFolder = positional.first();
        break;
    default:
        options.searchString = bytesFromText(positional.first());
        break;
    }
    return result;
}

QString cliUsage()
{
    QCommandLineParser parser;
    defineOptions(parser);
    QString help = parser.helpText();
    // The parser's own first line shows one form; every command is shown here.
    help.remove(0, help.indexOf(QLatin1Char('\n')) + 1);
    return QStringLiteral(
               "Usage: korvanel-cli search [options] SEARCH_STRING\n"
               "       korvanel-cli count [options] SEARCH_STRING\n"
               "       korvanel-cli engines [--engines-file FILE]\n"
               "       korvanel-cli engines --catalogue [--json]\n"
               "       korvanel-cli engines add PRESET [--name NAME] [--engines-file FILE]\n"
               "       korvanel-cli engines check [NAME...] [--probe TEXT] [--json]\n"
               "       korvanel-cli try-pattern PATTERN FILE\n"
               "       korvanel-cli try-engine [--json] [--engines-file FILE] NAME FILE\n"
               "       korvanel-cli show [--json] RUN_FOLDER\n"
               "       korvanel-cli rescore [-w LIST] [-n LIST] [--all-words] [--update] "
               "RUN_FOLDER\n"
               "       korvanel-cli secret set NAME | secret list | secret remove NAME\n\n") +
           help +
           QStringLiteral("\nEach result line holds: value, size, status (red, yellow, green), "
                          "link,\nsaved path. Ctrl-C stops after the link in progress. "
                          "Exit status: 0 done,\n1 no run folder could be made (try-engine: "
                          "nothing read), 2 bad usage, 3 error\n(a missing or damaged manifest "
                          "or engines file among them), 4 an engine gave\nno links to engines "
                          "check, 130 stopped. See korvanel-cli(1).\n");
}
