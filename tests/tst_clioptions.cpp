/*
 * Checks the command-line parser by turning each parse result into a single line of text and
 * comparing it with an expected line. The anonymous-namespace helpers do the conversion:
 * commandLine builds the argument list the parser receives, and summary prints the outcome
 * followed by the fields a row set. parses_data builds a table of argument lists and expected
 * lines, and parses runs each row through parseCommandLine and summary. usageListsEveryOption
 * checks that cliUsage contains the usage lines, every option name and the limits the parser
 * enforces.
 */
#include "cli/CliOptions.h"

#include <QTest>
#include <algorithm>
#include <initializer_list>

namespace {

// A command line as the program receives it, its own name first.
QStringList commandLine(std::initializer_list<const char *> words)
{
    // The rows rely on the parser passing over this first element: an empty word list is expected
    // to give a missing command, not an unknown command named after the program.
    QStringList arguments{QStringLiteral("korvanel-cli")};
    // Decoded as UTF-8, so a non-ASCII argument such as the "/tmp/é" root directory reaches the
    // parser intact.
    for (const char *word : words)
        arguments.append(QString::fromUtf8(word));
    return arguments;
}

// Wraps the decoded bytes in double quotes without escaping, so an empty value prints as "" and
// stays visible in the summary. Inner quotes are not escaped, so the expected strings never
// contain them.
QString quoted(const QByteArray &bytes)
{
    return QLatin1Char('"') + QString::fromUtf8(bytes) + QLatin1Char('"');
}

// One line naming the outcome and every field that differs from its default.
QString summary(const CliParseResult &result)
{
    // Only the Run outcome carries options. Help and Version print one word, and Error prints the
    // parser's message verbatim, so the error rows compare the exact wording.
    switch (result.outcome) {
    case CliParseResult::Outcome::Help:
        return QStringLiteral("help");
    case CliParseResult::Outcome::Version:
        return QStringLiteral("version");
    case CliParseResult::Outcome::Error:
        return QStringLiteral("error: ") + result.error;
    case CliParseResult::Outcome::Run:
        break;
    }
    const CliOptions &o = result.options;
    QStringList parts;
    // The subcommand and its positional arguments come first. Secret list has no name, so its
    // empty secretName prints as "" in the expected line `secret list ""`.
    switch (o.subcommand) {
    case CliOptions::Subcommand::Search:
        parts << QStringLiteral("search") << quoted(o.searchString);
        break;
    case CliOptions::Subcommand::Count:
        parts << QStringLiteral("count") << quoted(o.searchString);
        break;
    case CliOptions::Subcommand::Engines:
        parts << QStringLiteral("engines");
        break;
    case CliOptions::Subcommand::EngineCatalogue:
        parts << QStringLiteral("engines-catalogue");
        break;
    case CliOptions::Subcommand::EngineAdd:
        parts << QStringLiteral("engines-add") << quoted(o.engineName);
        break;
    case CliOptions::Subcommand::EngineCheck:
        parts << QStringLiteral("engines-check") << quoted(o.probe);
        break;
    case CliOptions::Subcommand::TryPattern:
        parts << QStringLiteral("try-pattern") << quoted(o.pattern) << o.pageFile;
        break;
    case CliOptions::Subcommand::TryEngine:
        parts << QStringLiteral("try-engine") << quoted(o.engineName) << o.pageFile;
        break;
    case CliOptions::Subcommand::Rescore:
        parts << QStringLiteral("rescore") << o.runFolder;
        break;
    case CliOptions::Subcommand::Show:
        parts << QStringLiteral("show") << o.runFolder;
        break;
    case CliOptions::Subcommand::Secret:
        parts << QStringLiteral("secret");
        switch (o.secretAction) {
        case CliOptions::SecretAction::Set:
            parts << QStringLiteral("set") << quoted(o.secretName);
            break;
        case CliOptions::SecretAction::List:
            parts << QStringLiteral("list") << quoted(o.secretName);
            break;
        case CliOptions::SecretAction::Remove:
            parts << QStringLiteral("remove") << quoted(o.secretName);
            break;
        }
        break;
    }
    // Paths are not quoted, so the expected strings show them bare, as in
    // engines-file=/tmp/e.json.
    if (o.enginesFile)
        parts << QStringLiteral("engines-file=") + *o.enginesFile;
    // Engine names are joined with '|' because they may hold spaces or commas. The order is the
    // order in which the parser stored them.
    if (!o.engines.isEmpty())
        parts << QStringLiteral("engines=") + o.engines.join(QLatin1Char('|'));
    QStringList counts;
    // The key is the engine name as the parser stored it. In the result-count row, " Yahoo " comes
    // out as yahoo, and google=9 replaces Google=50.
    for (auto it = o.resultCounts.constBegin(); it != o.resultCounts.constEnd(); ++it)
        counts << it.key() + QLatin1Char('=') + quoted(it.value());
    // Sorted so the summary does not depend on the container's iteration order. That row gives
    // google="9"|msn=""|yahoo="7".
    std::sort(counts.begin(), counts.end());
    if (!counts.isEmpty())
        parts << QStringLiteral("counts=") + counts.join(QLatin1Char('|'));
    // A null QByteArray means the option was not given. An empty but non-null one was given as
    // empty and is still printed.
    auto text = [&parts](const char *name, const QByteArray &value) {
        if (!value.isNull())
            parts << QLatin1String(name) + QLatin1Char('=') + quoted(value);
    };
    // Presence of the optional decides whether the field is printed. A present but null value is
    // turned into an empty, non-null array so text does not drop it. This is how --max-size=
    // prints max="" and --user-agent "" prints agent="".
    auto optional = [&text](const char *name, const std::optional<QByteArray> &value) {
        if (value)
            text(name, value->isNull() ? QByteArray("") : *value);
    };
    // Prints the bare name only when the condition holds, so flags the parser left unset add
    // nothing.
    auto flag = [&parts](const char *name, bool set) {
        if (set)
            parts << QLatin1String(name);
    };
    text("ok", o.wordsOk);
    text("bad", o.wordsBad);
    flag("all", o.allWords);
    optional("min", o.minPageSize);
    optional("max", o.maxPageSize);
    // These three are printed when the field is false, which is what --no-unknown-size, --no-save
    // and --keep-extension produce in the flags row.
    flag("no-unknown", !o.unknownSize);
    flag("no-save", !o.save);
    flag("keep-ext", !o.forceHtml);
    flag("only-good", o.onlyGood);
    flag("json", o.json);
    flag("quiet", o.quiet);
    flag("update", o.update);
    // useProxy has three states: unset, on and off. The proxy host is printed separately, so the
    // rows can show that the host survives either setting.
    if (o.useProxy)
        parts << (*o.useProxy ? QStringLiteral("proxy-on") : QStringLiteral("proxy-off"));
    optional("proxy", o.proxy);
    optional("port", o.proxyPort);
    optional("agent", o.userAgent);
    optional("from", o.localMail);
    optional("referer", o.referer);
    optional("redir", o.maxRedirections);
    optional("yellow", o.yellow);
    optional("name", o.newName);
    if (o.rootDir)
        parts << QStringLiteral("root=") + *o.rootDir;
    // connections and connectionsPerHost are numbers already parsed and range-checked, so they are
    // printed without quotes.
    if (o.connections)
        parts << QStringLiteral("connections=%1").arg(*o.connections);
    if (o.connectionsPerHost)
        parts << QStringLiteral("per-host=%1").arg(*o.connectionsPerHost);
    // A present but false oneRequest prints two-requests, which no row here expects.
    if (o.oneRequest)
        parts << (*o.oneRequest ? QStringLiteral("one-request") : QStringLiteral("two-requests"));
    // The order of the parts is fixed by this function, not by the order of the arguments. The
    // expected strings follow this order whatever order the options were given in.
    return parts.join(QLatin1Char(' '));
}

} // namespace

// QTest runs each private slot as a test function. A slot with the _data suffix supplies the rows
// for the slot of the same name without it.
class TestCliOptions : public QObject
{
    Q_OBJECT

private slots:
    // Declares the data columns and adds one row per case. QTest runs parses once for each row.
    void parses_data();
    void parses();
    void usageListsEveryOption();
};

void TestCliOptions::parses_data()
{
    // Each row gives the words after the program name, plus the summary line or error the parser
    // must produce.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // -e splits its value at commas and trims spaces, and -e and --engine add to the same list. -w
    // keeps "cat,dog" whole, and -q sets quiet.
    QTest::newRow("short and long forms")
        << commandLine({"search", "-e", "Google, yahoo", "--engine=MSN", "-w", "cat,dog", "-n",
                        "spam", "--all-words", "-q", "pet food"})
        << QStringLiteral("search \"pet food\" engines=Google|yahoo|MSN ok=\"cat,dog\" "
                          "bad=\"spam\" all quiet");
    // Options may come after the positional folder, and the summary still lists them in its own
    // fixed order.
    QTest::newRow("rescore") << commandLine({"rescore", "-w", "cat", "runs/4", "--all-words",
                                             "--update", "--json"})
                             << QStringLiteral("rescore runs/4 ok=\"cat\" all json update");
    QTest::newRow("show") << commandLine({"show", "runs/4"}) << QStringLiteral("show runs/4");
    QTest::newRow("count, options after the string")
        << commandLine({"count", "cats", "--json"}) << QStringLiteral("count \"cats\" json");
    // An option that takes a value consumes the next word even when it starts with a dash or is
    // "--". "--max-size=" gives a present, empty value, and "-5" is kept as written without any
    // check.
    QTest::newRow("values taken as written")
        << commandLine({"search", "--words", "-x", "--min-size", "-5", "--max-size=", "--yellow",
                        "--", "cats"})
        << QStringLiteral("search \"cats\" ok=\"-x\" min=\"-5\" max=\"\" yellow=\"--\"");
    // Giving the same option twice, in short and long form, keeps only the later value.
    QTest::newRow("last value wins") << commandLine({"search", "-w", "a", "--words", "b", "x"})
                                     << QStringLiteral("search \"x\" ok=\"b\"");
    // Keys are trimmed and matched without regard to case, so google=9 overrides Google=50. An
    // empty count after '=' is accepted.
    QTest::newRow("result counts")
        << commandLine({"search", "--result-count", "Google=50", "--result-count= Yahoo =7",
                        "--result-count", "google=9", "--result-count", "msn=", "x"})
        << QStringLiteral("search \"x\" counts=google=\"9\"|msn=\"\"|yahoo=\"7\"");
    QTest::newRow("flags") << commandLine({"search", "--no-unknown-size", "--no-save",
                                           "--keep-extension", "--only-good", "x"})
                           << QStringLiteral("search \"x\" no-unknown no-save keep-ext only-good");
    // "--referer=r=s" splits only at the first '=', so the value keeps its own "=". An empty
    // --user-agent still counts as given.
    QTest::newRow("settings")
        << commandLine({"search", "--proxy-port", "81", "--user-agent", "", "--from", "a@b",
                        "--referer=r=s", "--max-redirections", "3", "--yellow", "5", "--root-dir",
                        "/tmp/é", "x"})
        << QStringLiteral("search \"x\" port=\"81\" agent=\"\" from=\"a@b\" referer=\"r=s\" "
                          "redir=\"3\" yellow=\"5\" root=/tmp/é");
    QTest::newRow("connections") << commandLine({"search", "-j", "8", "x"})
                                 << QStringLiteral("search \"x\" connections=8");
    // Surrounding spaces are accepted around the number, and the later " 1 " overrides 16.
    QTest::newRow("connections, long form and bounds")
        << commandLine({"search", "--connections=16", "--connections", " 1 ", "x"})
        << QStringLiteral("search \"x\" connections=1");
    // The accepted range is 1 to 16. Both ends are checked, and the message quotes the value as
    // written.
    QTest::newRow("connections 0") << commandLine({"search", "-j", "0", "x"})
                                   << QStringLiteral("error: option --connections takes a number "
                                                     "from 1 to 16, not \"0\"");
    QTest::newRow("connections 17") << commandLine({"search", "-j", "17", "x"})
                                    << QStringLiteral("error: option --connections takes a "
                                                      "number from 1 to 16, not \"17\"");
    QTest::newRow("connections not a number")
        << commandLine({"search", "--connections", "8x", "x"})
        << QStringLiteral("error: option --connections takes a number from 1 to 16, not \"8x\"");
    // 8 is the top of the per-host range and is accepted, then replaced by the later 1. -j is
    // printed separately.
    QTest::newRow("per host, bounds")
        << commandLine({"count", "--per-host", "8", "--per-host=1", "-j", "4", "x"})
        << QStringLiteral("count \"x\" connections=4 per-host=1");
    // Adds one row per rejected value: below, above, trailing text and empty. qPrintable provides
    // the row name as a C string.
    for (const char *wrong : {"0", "9", "2x", ""})
        QTest::newRow(qPrintable(QStringLiteral("per host \"%1\"").arg(QLatin1String(wrong))))
            << commandLine({"search", "--per-host", wrong, "x"})
            << QStringLiteral("error: option --per-host takes a number from 1 to 8, not \"%1\"")
                   .arg(QLatin1String(wrong));
    QTest::newRow("one request") << commandLine({"search", "--one-request", "x"})
                                 << QStringLiteral("search \"x\" one-request");
    // A flag given with "=value" is an error, not silently ignored.
    QTest::newRow("one request takes no value")
        << commandLine({"search", "--one-request=1", "x"})
        << QStringLiteral("error: option --one-request takes no value");
    // Whichever of --proxy and --no-proxy comes last sets useProxy. The host given with --proxy is
    // kept in both orders.
    QTest::newRow("proxy then no proxy")
        << commandLine({"search", "--proxy", "h", "--no-proxy", "x"})
        << QStringLiteral("search \"x\" proxy-off proxy=\"h\"");
    QTest::newRow("no proxy then proxy")
        << commandLine({"search", "--no-proxy", "--proxy", "h", "x"})
        << QStringLiteral("search \"x\" proxy-on proxy=\"h\"");
    // After "--" every word is positional, so "--json" becomes the search string.
    QTest::newRow("end of options")
        << commandLine({"search", "--", "--json"}) << QStringLiteral("search \"--json\"");
    // A lone dash and an empty word are both taken as the search string, not as options.
    QTest::newRow("lone dash") << commandLine({"count", "-"}) << QStringLiteral("count \"-\"");
    QTest::newRow("empty string") << commandLine({"count", ""}) << QStringLiteral("count \"\"");
    QTest::newRow("engines") << commandLine({"engines", "--engines-file", "/tmp/e.json"})
                             << QStringLiteral("engines engines-file=/tmp/e.json");
    QTest::newRow("try-pattern") << commandLine({"try-pattern", "<a*#*>", "page.htm"})
                                 << QStringLiteral("try-pattern \"<a*#*>\" page.htm");
    // --catalogue switches the engines command to its catalogue form.
    QTest::newRow("engines catalogue") << commandLine({"engines", "--catalogue", "--json"})
                                       << QStringLiteral("engines-catalogue json");
    // The preset name keeps its inner space, and --name and --engines-file may follow it.
    QTest::newRow("engines add")
        << commandLine(
               {"engines", "add", "hacker news", "--name", "HN", "--engines-file", "e.json"})
        << QStringLiteral("engines-add \"hacker news\" engines-file=e.json name=\"HN\"");
    QTest::newRow("engines add, empty name") << commandLine({"engines", "--name=", "add", "arXiv"})
                                             << QStringLiteral("engines-add \"arXiv\" name=\"\"");
    // Positional names and names from -e merge into the same engines list. -e splits "Yandex,
    // rambler" at the comma.
    QTest::newRow("engines check, names as -e takes them")
        << commandLine({"engines", "check", "google", "-e", "Bing", "Yandex, rambler", "--probe",
                        "cats", "--json"})
        << QStringLiteral("engines-check \"cats\" engines=Bing|google|Yandex|rambler json");
    // With no --probe, the probe text is "test".
    QTest::newRow("engines check, defaults")
        << commandLine({"engines", "check"}) << QStringLiteral("engines-check \"test\"");
    // These rows show that options tied to one subcommand are rejected anywhere else, with a
    // message naming where they belong.
    QTest::newRow("probe on search") << commandLine({"search", "--probe", "x", "y"})
                                     << QStringLiteral("error: option --probe belongs to engines "
                                                       "check");
    QTest::newRow("try-engine") << commandLine({"try-engine", "--json", "Hacker News", "a.json"})
                                << QStringLiteral("try-engine \"Hacker News\" a.json json");
    QTest::newRow("engines add without a preset")
        << commandLine({"engines", "add"}) << QStringLiteral("error: engines add takes PRESET");
    QTest::newRow("engines add with two presets")
        << commandLine({"engines", "add", "arXiv", "YaCy"})
        << QStringLiteral("error: unexpected argument YaCy");
    QTest::newRow("catalogue with add")
        << commandLine({"engines", "add", "arXiv", "--catalogue"})
        << QStringLiteral("error: option --catalogue belongs to engines");
    QTest::newRow("catalogue on search") << commandLine({"search", "--catalogue", "x"})
                                         << QStringLiteral("error: option --catalogue belongs to "
                                                           "engines");
    QTest::newRow("name without add")
        << commandLine({"engines", "--name", "HN"})
        << QStringLiteral("error: option --name belongs to engines add");
    QTest::newRow("name on try-engine")
        << commandLine({"try-engine", "--name", "HN", "arXiv", "a.xml"})
        << QStringLiteral("error: option --name belongs to engines add");
    QTest::newRow("try-engine without file") << commandLine({"try-engine", "arXiv"})
                                             << QStringLiteral("error: try-engine takes NAME FILE");

    // From the error row below, a name may use letters, digits, '_', '-' and '.', up to 100
    // characters.
    QTest::newRow("secret set") << commandLine({"secret", "set", "Api_key-2.x"})
                                << QStringLiteral("secret set \"Api_key-2.x\"");
    QTest::newRow("secret list") << commandLine({"secret", "list"})
                                 << QStringLiteral("secret list \"\"");
    QTest::newRow("secret remove")
        << commandLine({"secret", "remove", "KEY"}) << QStringLiteral("secret remove \"KEY\"");
    // Every wrong shape of the secret command gives the same message listing the three accepted
    // forms.
    QTest::newRow("secret without an action")
        << commandLine({"secret"})
        << QStringLiteral("error: secret takes set NAME, list or remove NAME");
    QTest::newRow("secret set without a name")
        << commandLine({"secret", "set"})
        << QStringLiteral("error: secret takes set NAME, list or remove NAME");
    QTest::newRow("secret list with a name")
        << commandLine({"secret", "list", "KEY"})
        << QStringLiteral("error: secret takes set NAME, list or remove NAME");
    QTest::newRow("secret remove with two names")
        << commandLine({"secret", "remove", "A", "B"})
        << QStringLiteral("error: secret takes set NAME, list or remove NAME");
    QTest::newRow("secret with an unknown action")
        << commandLine({"secret", "get", "KEY"})
        << QStringLiteral("error: secret takes set NAME, list or remove NAME");
    QTest::newRow("secret with a bad name")
        << commandLine({"secret", "set", "KEY}"})
        << QStringLiteral("error: not a secret's name: KEY} (letters, digits, '_', '-' and '.', "
                          "at most 100)");

    // Help or version wins over the command. When both are given, the first wins, and help before
    // a bad option still gives help.
    QTest::newRow("help") << commandLine({"-h"}) << QStringLiteral("help");
    QTest::newRow("help with a command")
        << commandLine({"search", "--help"}) << QStringLiteral("help");
    QTest::newRow("version") << commandLine({"--version"}) << QStringLiteral("version");
    QTest::newRow("first of help and version")
        << commandLine({"--version", "-h"}) << QStringLiteral("version");
    QTest::newRow("help before a bad option")
        << commandLine({"search", "--help", "--colour"}) << QStringLiteral("help");
    // Value consumption comes first: "--help" here is the value of --words, not a request for
    // help.
    QTest::newRow("help as a value") << commandLine({"search", "--words", "--help", "x"})
                                     << QStringLiteral("search \"x\" ok=\"--help\"");

    // A long option name is also accepted after a single dash.
    QTest::newRow("single dash long name") << commandLine({"search", "-words", "cat", "x"})
                                           << QStringLiteral("search \"x\" ok=\"cat\"");
    QTest::newRow("unknown option") << commandLine({"search", "--colour", "x"})
                                    << QStringLiteral("error: unknown option --colour");
    QTest::newRow("unknown option with value") << commandLine({"search", "--colour=red", "x"})
                                               << QStringLiteral("error: unknown option --colour");
    // Short options are not bundled, so "-qe" is looked up as one name and rejected.
    QTest::newRow("short options do not combine") << commandLine({"search", "-qe", "Google", "x"})
                                                  << QStringLiteral("error: unknown option -qe");
    // A value-taking option as the last word is an error, and the message names the option in the
    // form it was typed.
    QTest::newRow("missing value") << commandLine({"search", "x", "--words"})
                                   << QStringLiteral("error: option --words needs a value");
    QTest::newRow("missing short value")
        << commandLine({"search", "x", "-e"}) << QStringLiteral("error: option -e needs a value");
    QTest::newRow("flag with value") << commandLine({"search", "--json=yes", "x"})
                                     << QStringLiteral("error: option --json takes no value");
    QTest::newRow("short flag with value") << commandLine({"search", "-q=1", "x"})
                                           << QStringLiteral("error: option -q takes no value");
    // "--json=yes" is consumed as the value of -w before any flag check could reject it.
    QTest::newRow("flag with value as a value") << commandLine({"search", "-w", "--json=yes", "x"})
                                                << QStringLiteral("search \"x\" ok=\"--json=yes\"");
    QTest::newRow("option after the end of options")
        << commandLine({"search", "--", "--words"}) << QStringLiteral("search \"--words\"");
    // Both a missing '=' and an empty engine name are rejected.
    QTest::newRow("bad result count")
        << commandLine({"search", "--result-count", "25", "x"})
        << QStringLiteral("error: option --result-count takes ENGINE=COUNT, not \"25\"");
    QTest::newRow("result count without engine")
        << commandLine({"search", "--result-count", "=5", "x"})
        << QStringLiteral("error: option --result-count takes ENGINE=COUNT, not \"=5\"");
    // Options alone do not make a command, so "-q" by itself also reports a missing command.
    QTest::newRow("no command") << commandLine({})
                                << QStringLiteral("error: missing command: search, count, engines, "
                                                  "try-pattern, try-engine, rescore, show or "
                                                  "secret");
    QTest::newRow("only options") << commandLine({"-q"})
                                  << QStringLiteral(
                                         "error: missing command: search, count, engines, "
                                         "try-pattern, try-engine, rescore, show or secret");
    QTest::newRow("unknown command")
        << commandLine({"find", "x"})
        << QStringLiteral("error: unknown command find: use search, count, engines, try-pattern, "
                          "try-engine, rescore, show or secret");
    // The error names the first extra positional word, as b in the last row.
    QTest::newRow("engines takes no argument")
        << commandLine({"engines", "x"}) << QStringLiteral("error: unexpected argument x");
    QTest::newRow("try-pattern without file")
        << commandLine({"try-pattern", "<a*#*>"})
        << QStringLiteral("error: try-pattern takes PATTERN FILE");
    QTest::newRow("no search string")
        << commandLine({"count", "-q"}) << QStringLiteral("error: missing SEARCH_STRING");
    QTest::newRow("two search strings")
        << commandLine({"search", "a", "b", "c"}) << QStringLiteral("error: unexpected argument b");
}

// QFETCH reads the current row's two columns into local variables of the given types.
void TestCliOptions::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // QCOMPARE on strings prints both lines on failure, showing which field differs.
    QCOMPARE(summary(parseCommandLine(arguments)), expected);
}

// The help is made from the same options the parser reads.
void TestCliOptions::usageListsEveryOption()
{
    // startsWith fixes the order of the first usage lines as well as their text.
    const QString usage = cliUsage();
    QVERIFY(usage.startsWith(QStringLiteral("Usage: korvanel-cli search [options] SEARCH_STRING\n"
                                            "       korvanel-cli count [options] SEARCH_STRING\n"
                                            "       korvanel-cli engines [--engines-file FILE]\n"
                                            "       korvanel-cli engines --catalogue [--json]\n"
                                            "       korvanel-cli engines add PRESET [--name NAME] "
                                            "[--engines-file FILE]\n"
                                            "       korvanel-cli engines check [NAME...] "
                                            "[--probe TEXT] [--json]\n"
                                            "       korvanel-cli try-pattern PATTERN FILE\n"
                                            "       korvanel-cli try-engine [--json] "
                                            "[--engines-file FILE] NAME FILE\n")));
    QVERIFY(usage.contains(
        QLatin1String("korvanel-cli secret set NAME | secret list | secret remove NAME\n")));
    // "--proxy " carries a trailing space, because without it "--proxy" would also be found inside
    // "--proxy-port" or "--no-proxy".
    const char *options[] = {"-e, --engine",       "--result-count",   "--engines-file",
                             "-w, --words",        "-n, --not-words",  "--all-words",
                             "--min-size",         "--max-size",       "--no-unknown-size",
                             "--no-save",          "--keep-extension", "--only-good",
                             "--proxy ",           "--proxy-port",     "--no-proxy",
                             "--user-agent",       "--from",           "--referer",
                             "--max-redirections", "--yellow",         "--root-dir",
                             "-j, --connections",  "--json",           "-q, --quiet",
                             "--catalogue",        "--name",           "--probe",
                             "-h, --help",         "--version",        "--one-request"};
    // QVERIFY2 reports which option was missing.
    for (const char *option : options)
        QVERIFY2(usage.contains(QLatin1String(option)), option);
    QVERIFY(usage.contains(QLatin1String("--per-host <N>")));
    QVERIFY(usage.contains(QLatin1String("2 bad usage")));
    // The settings' limits, filled in where the help names them.
    QVERIFY(!usage.contains(QLatin1Char('{')));
    // These are the bounds the parse rows enforce: 1 to 16 for --connections and 1 to 8 for
    // --per-host, as they appear in the help.
    for (const char *limit :
         {"(default 8080)", "(default 10)", "1 to 16 (default 1;", "1 to 8 (default 2)"})
        QVERIFY2(usage.contains(QLatin1String(limit)), limit);
}

// Generates main with a QCoreApplication, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
