/*
 * Carries out the command-line subcommands. Some work offline: trying a pattern or an engine on a
 * saved page, reading or rescoring a run folder, listing engines and presets, and adding a preset
 * to the engines file. The secret, search, count and engine-check commands are coroutines started
 * just before QCoreApplication::exec. Each of these ends the loop through exitLater with its exit
 * status. Ctrl-C and SIGTERM reach the loop through a self-pipe: the signal handler writes a byte,
 * and a QSocketNotifier reads it and stops the run or aborts the client. Text printed to either
 * stream goes through printableText, and JSON output uses the Printable text mode.
 */
#include "cli/CliCommands.h"

#include "cli/CliHost.h"
#include "cli/CliProgress.h"
#include "engines/CountEditor.h"
#include "engines/EngineAnswer.h"
#include "engines/EngineCatalogue.h"
#include "engines/EngineQuery.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternExtractor.h"
#include "engines/UserEngines.h"
#include "keychain/DesktopSecretStore.h"
#include "platform/HttpClient.h"
#include "platform/PageCharset.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"
#include "results/PrintableText.h"
#include "results/ResultsModel.h"
#include "search/EngineCheck.h"
#include "search/ManifestFile.h"
#include "search/Rescore.h"
#include "search/ResultCount.h"
#include "search/RunCommand.h"
#include "search/RunManifest.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// Read end at index 0 and write end at index 1 of the self-pipe, or -1 before interruptNotifier
// makes it. They are globals because the signal handler takes no context.
int signalPipe[2] = {-1, -1};

// Runs as the signal handler, so it does nothing but write(2) one byte. A failed write on the
// non-blocking pipe is ignored, since a full pipe already holds a pending wake-up.
void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Ctrl-C and SIGTERM call stop on the event loop, where it is safe to act.
std::unique_ptr<QSocketNotifier> interruptNotifier(std::function<void()> stop)
{
    // Non-blocking, so the handler never blocks and the drain loop below ends once the pipe is
    // empty. If the pipe cannot be made, an empty pointer comes back and no handler is installed,
    // so the signals keep their default action.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [stop = std::move(stop)] {
                         char byte;
                         // Drains every pending byte, so several quick signals lead to one stop
                         // call and the notifier does not fire again for old bytes.
                         while (::read(signalPipe[0], &byte, 1) > 0) {
                         }
                         stop();
                     });
    // Installed only after the pipe exists, so the handler never writes to -1.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return notifier;
}

// Ends the event loop with the status. Queued, since a command that ends at
// once ends before the loop runs.
void exitLater(int status)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
        Qt::QueuedConnection);
}

// Texts from pages, settings and the command line may hold line breaks and
// terminal escapes, so every one goes through printableText where it is
// printed; JSON must be valid UTF-8 as well.
QString jsonText(const QByteArray &text)
{
    return QString::fromUtf8(printableText(text, InvalidUtf8::Encode));
}

// Rethrows the stored exception to reach its message: a std::exception gives its what() text, and
// anything else gives the fixed words.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return textFromBytes(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Ticks and result counts from the command line; an empty string when they
// all name engines, else the bad name.
QString applyEngineChoice(const CliOptions &options, EngineTableModel &engines)
{
    // Scans every row, ignoring case, and returns the first match, or -1 when no name matches.
    auto rowOf = [&engines](const QString &name) {
        for (int row = 0; row < engines.rowCountAll(); ++row) {
            if (textFromBytes(engines.engine(row).name).compare(name, Qt::CaseInsensitive) == 0)
                return row;
        }
        return -1;
    };
    // An empty engine list keeps the ticks the table already has. A non-empty list unticks every
    // row first, so only the named engines run: with A ticked and the list naming b, only B ends
    // up ticked.
    if (!options.engines.isEmpty()) {
        for (int row = 0; row < engines.rowCountAll(); ++row)
            engines.setTicked(row, false);
        for (const QString &name : options.engines) {
            const int row = rowOf(name);
            // Returns at the first unknown name and leaves the earlier ticks changed. Both callers
            // then end with exitUsage without running anything.
            if (row < 0)
                return name;
            engines.setTicked(row, true);
        }
    }
    // The counts map is keyed by engine name, so a name with no row is reported just as a bad tick
    // is.
    for (auto it = options.resultCounts.constBegin(); it != options.resultCounts.constEnd(); ++it) {
        const int row = rowOf(it.key());
        if (row < 0)
            return it.key();
        // The same rules as the desktop's count editor.
        engines.setResultCount(row,
                               editedResultCount(it.value(), engines.engine(row).maximumCount));
    }
    return {};
}

QJsonArray reportArray(const EngineReport &report)
{
    QJsonArray array;
    for (const EngineReportEntry &entry : report.entries())
        array.append(engineJson(entry, JsonTexts::Printable));
    return array;
}

// Prints rows in the model's order. JSON output is one indented object holding rows, engine
// report, summary, stopped flag and progress. Text output is one tab-separated line per row:
// value, size, status word, link, saved path and reason.
void printRows(const ResultsModel &results, const EngineReport &report, const RunProgress &progress,
               bool json)
{
    const QList<ResultRow> rows = results.rowsInOrder();
    if (json) {
        QJsonArray array;
        for (const ResultRow &row : rows) {
            QJsonObject object = rowJson(row, JsonTexts::Printable);
            // Beside the manifest's name in the run folder, the path itself.
            object.insert(QStringLiteral("savedPath"), row.savedPath);
            array.append(object);
        }
        QJsonObject output;
        output.insert(QStringLiteral("rows"), array);
        output.insert(QStringLiteral("engines"), reportArray(report));
        output.insert(QStringLiteral("summary"), jsonText(commandSummary(progress, report)));
        output.insert(QStringLiteral("stopped"), progress.stopped);
        output.insert(QStringLiteral("progress"), progressJson(progress));
        std::fputs(QJsonDocument(output).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const ResultRow &row : rows) {
            // Each text field passes through printableText, so a line break inside a page's text
            // cannot split one row into two lines.
            const QByteArray line = QByteArray::number(row.value) + '\t' + printableText(row.size) +
                                    '\t' + statusWord(row.status) + '\t' + printableText(row.link) +
                                    '\t' + printableText(bytesFromText(row.savedPath)) + '\t' +
                                    printableText(row.reason) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        }
    }
    std::fflush(stdout);
}

// fwrite writes the whole byte array, including any NUL byte that fputs would stop at.
void printLine(const QByteArray &text)
{
    const QByteArray line = text + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

// The terminal as it was before a value was typed unseen, for an interrupt
// to give back before it ends the program.
termios shownTerminal{};

// Puts echo back, then restores the signal's default action and raises the signal again. The
// process ends as the signal would have ended it, but with the terminal echoing again.
extern "C" void restoreTerminalAndEnd(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shownTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line of standard input, its line break dropped; an error when it is
// longer than a value may be. A terminal does not echo it.
QByteArray readValueLine(const QByteArray &name, QString &error)
{
    termios shown{};
    // Hiding applies only when standard input is a terminal whose settings can be read. A piped or
    // redirected value gets no prompt and its echo is left alone.
    const bool hidden = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &shown) == 0;
    using Handler = void (*)(int);
    Handler interrupted = SIG_DFL;
    Handler terminated = SIG_DFL;
    if (hidden) {
        // Saved in the global before the handlers are installed, so a signal at any later moment
        // finds the state to restore.
        shownTerminal = shown;
        // The previous handlers are kept so they can be put back once the line is read.
        interrupted = std::signal(SIGINT, restoreTerminalAndEnd);
        terminated = std::signal(SIGTERM, restoreTerminalAndEnd);
        termios quiet = shown;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // The prompt goes to standard error, so standard output holds only the command's result.
        std::fprintf(stderr, "Value of %s: ", name.constData());
    }
    QByteArray line;
    // Input ending without a line break still returns what was read up to end of file.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        // Room for the longest value and the CR of a CR LF.
        if (line.size() > maxSecretValueSize) {
            error = QStringLiteral("the value is longer than %1 bytes").arg(maxSecretValueSize);
            break;
        }
        line.append(char(c));
    }
    if (hidden) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
        std::signal(SIGINT, interrupted);
        std::signal(SIGTERM, terminated);
        // Ends the prompt's line, since the user's Enter was not echoed.
        std::fputc('\n', stderr);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The store's name or the file's path, as it may be printed.
QByteArray printableWhere(const QString &where)
{
    // The credential store's name is printed as it is; only a file path has its separators turned
    // native.
    return printableText(
        bytesFromText(where == credentialStoreName ? where : QDir::toNativeSeparators(where)));
}

// Returns the exit status. Set reads and checks the value before it touches the store, List prints
// one stored name per line, and Remove deletes one name. The error report at the end is shared by
// all three.
QCoro::Task<int> secretSteps(const CliOptions &options, SecretStore &store)
{
    const QByteArray &name = options.secretName;
    SecretAnswer answer;
    switch (options.secretAction) {
    case CliOptions::SecretAction::Set: {
        QString error;
        const QByteArray value = readValueLine(name, error);
        if (error.isEmpty())
            error = secretValueProblem(value);
        if (!error.isEmpty()) {
            printError(QStringLiteral("%1 is not stored: %2").arg(QString::fromUtf8(name), error));
            // A bad or oversized value is a usage error, and nothing is written to the store.
            co_return exitUsage;
        }
        answer = co_await store.write(name, value);
        // Any status other than Done skips the success line; the message for Missing or Failed is
        // printed after the switch.
        if (answer.status != SecretAnswer::Status::Done)
            break;
        QByteArray where = printableWhere(answer.where);
        // A Done answer can still carry text in its error field; it is printed after the location
        // rather than as an error.
        if (!answer.error.isEmpty())
            where += ", readable by you alone: " + printableText(bytesFromText(answer.error));
        printLine("Stored " + name + " in " + where + '.');
        break;
    }
    case CliOptions::SecretAction::List:
        answer = co_await store.names();
        for (const QByteArray &stored : std::as_const(answer.names))
            printLine(stored);
        break;
    case CliOptions::SecretAction::Remove:
        answer = co_await store.remove(name);
        if (answer.status == SecretAnswer::Status::Done)
            printLine("Removed " + name + " from " + printableWhere(answer.where) + '.');
        break;
    }
    // Standard output is flushed before any error goes to standard error, so on a shared terminal
    // the two streams appear in order.
    std::fflush(stdout);
    if (answer.status == SecretAnswer::Status::Missing)
        printError(QStringLiteral("no secret named %1").arg(QString::fromUtf8(name)));
    else if (answer.status == SecretAnswer::Status::Failed)
        printError(answer.error);
    // Missing and Failed both end with exitError.
    co_return answer.status == SecretAnswer::Status::Done ? exitDone : exitError;
}

// A saved page is read up to this size, as an engine page would be.
constexpr qint64 maxTriedPage = 64 * 1024 * 1024;

// A saved page or answer the user named, up to maxTriedPage bytes; a file
// that cannot be read is told and gives nothing.
std::optional<QByteArray> triedFile(const QString &path)
{
    // A pipe or a device would keep the command waiting for ever.
    const SafeFile::Opened file = SafeFile::open(path, SafeFile::Links::Followed);
    if (!file.file) {
        printError(QStringLiteral("cannot read %1: %2").arg(path, file.error));
        return std::nullopt;
    }
    // Reads the smaller of the file's size and the cap.
    return file.file->read(qMin(file.file->size(), maxTriedPage));
}

// Names as the command line chooses engines: in any letter case.
bool sameName(const QByteArray &one, const QByteArray &other)
{
    // Compared as QString, so case folding also covers letters outside ASCII.
    return textFromBytes(one).compare(textFromBytes(other), Qt::CaseInsensitive) == 0;
}

bool hasEngine(const QList<EngineRow> &engines, const QByteArray &name)
{
    return std::any_of(engines.cbegin(), engines.cend(),
                       [&](const EngineRow &row) { return sameName(row.name, name); });
}

const EnginePreset *findPreset(const QList<EnginePreset> &presets, const QByteArray &name)
{
    const auto found = std::find_if(presets.cbegin(), presets.cend(), [&](const EnginePreset &p) {
        return sameName(p.engine.name, name);
    });
    // The pointer points into the caller's list, so that list must outlive its use; both callers
    // keep it in a local.
    return found == presets.cend() ? nullptr : &*found;
}

// The table's engine of that name, else the preset's.
std::optional<EngineRow> engineNamed(const EngineTableModel &engines, const QByteArray &name)
{
    // A table engine wins over a preset of the same name.
    for (int row = 0; row < engines.rowCountAll(); ++row) {
        if (sameName(engines.engine(row).name, name))
            return engines.engine(row);
    }
    const QList<EnginePreset> presets = enginePresets();
    if (const EnginePreset *preset = findPreset(presets, name))
        return preset->engine;
    return std::nullopt;
}

// counted(1, "link") gives "1 link", and counted(0, "link") gives "0 links".
QByteArray counted(qsizetype count, const char *noun)
{
    return QByteArray::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

bool gaveLinks(const EngineCheckResult &result)
{
    // An engine that answered with zero links counts as giving none, so checkLine prints its
    // failure word and reason instead.
    return result.entry.answered() && result.entry.found > 0;
}

// E.g. "Google: answered, 10 links, total 1230, 0.41 s", or the failure's
// word and why, e.g. "Yandex: refused: refused by the engine (HTTP 429)".
QByteArray checkLine(const EngineCheckResult &result)
{
    const EngineReportEntry &entry = result.entry;
    QByteArray line = printableText(entry.engine) + ": ";
    if (!gaveLinks(result))
        return line + printableText(entry.failureKind()) + ": " + printableText(entry.reasonText());
    line += "answered, " + counted(entry.found, "link");
    if (!result.totals.isEmpty()) {
        QByteArrayList totals;
        for (const QByteArray &total : result.totals)
            totals.append(printableText(total));
        // One total reads ", total 1230"; two read ", totals 1230, 45".
        line += (result.totals.size() == 1 ? ", total " : ", totals ") + totals.join(", ");
    }
    return line + ", " + secondsText(entry.milliseconds);
}

QJsonObject checkJson(const EngineCheckResult &result)
{
    // The totals are added beside the fields engineJson already holds.
    QJsonObject object = engineJson(result.entry, JsonTexts::Printable);
    // Beside the links, the totals the same answer gave.
    QJsonArray totals;
    for (const QByteArray &total : result.totals)
        totals.append(jsonText(total));
    object.insert(QStringLiteral("totalFigures"), totals);
    return object;
}

} // namespace

void printError(const QString &text)
{
    // Every error goes to standard error under one fixed prefix, passed through printableText.
    std::fprintf(stderr, "korvanel-cli: %s\n", printableText(bytesFromText(text)).constData());
}

// Prints each item the pattern extracts on its own line. It returns exitDone even when nothing
// matched, unlike tryEngine.
int tryPattern(const CliOptions &options)
{
    // A pipe or a device would keep the command waiting for ever.
    const SafeFile::Opened file = SafeFile::open(options.pageFile, SafeFile::Links::Followed);
    if (!file.file) {
        printError(QStringLiteral("cannot read %1: %2").arg(options.pageFile, file.error));
        return exitError;
    }
    QByteArrayList items;
    ExtractByPattern(items, file.file->read(qMin(file.file->size(), maxTriedPage)),
                     options.pattern);
    for (const QByteArray &item : std::as_const(items))
        printLine(printableText(item));
    std::fflush(stdout);
    return exitDone;
}

// Reads a saved answer the way the named engine's page would be read. It exits with exitUsage for
// an unknown engine, exitError for an unreadable file, and exitNothingRead when neither links nor
// totals came out.
int tryEngine(const CliOptions &options, const Settings &settings, const EngineTableModel &engines)
{
    const std::optional<EngineRow> engine = engineNamed(engines, options.engineName);
    if (!engine) {
        printError(QStringLiteral("unknown engine %1").arg(textFromBytes(options.engineName)));
        return exitUsage;
    }
    const std::optional<QByteArray> bytes = triedFile(options.pageFile);
    if (!bytes)
        return exitError;

    // A saved answer has no header left to name its charset.
    const QByteArray text = decodeText(*bytes, "", fallbackCharset(settings)).text;
    // Relative links resolve against the query for an empty search string.
    const QByteArray queryUrl = engineQuery(*engine, {}, engine->resultCount).url;
    const EngineReading reading = readEngineAnswer(*engine, text, queryUrl);
    if (options.json) {
        const auto texts = [](const QByteArrayList &items) {
            QJsonArray array;
            for (const QByteArray &item : items)
                array.append(jsonText(item));
            return array;
        };
        const QJsonObject output{{QStringLiteral("links"), texts(reading.links)},
                                 {QStringLiteral("totals"), texts(reading.totals)},
                                 {QStringLiteral("notJson"), reading.notJson}};
        std::fputs(QJsonDocument(output).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const QByteArray &link : reading.links)
            printLine("link: " + printableText(link));
        for (const QByteArray &total : reading.totals)
            printLine("total: " + printableText(total));
        printLine(counted(reading.links.size(), "link") + ", " +
                  counted(reading.totals.size(), "total") +
                  (reading.notJson ? ": not a JSON answer" : ""));
    }
    std::fflush(stdout);
    // Finding only totals, or only links, still counts as done.
    return reading.links.isEmpty() && reading.totals.isEmpty() ? exitNothingRead : exitDone;
}

// Prints a finished run from its manifest. Rescore recomputes each row's score from the given
// words. Only Rescore with update writes the manifest back, and it does so before printing.
int runFolderCommand(const CliOptions &options, const Settings &settings)
{
    RunManifest manifest;
    // Show and a Rescore without update both read with Screened pages.
    const bool update = options.subcommand == CliOptions::Subcommand::Rescore && options.update;
    // A manifest written back keeps the names of pages that cannot be read
    // now; rescoring skips them as it reads.
    const QString error = readManifest(options.runFolder, &manifest,
                                       update ? SavedPages::AsNamed : SavedPages::Screened);
    if (!error.isEmpty()) {
        printError(QStringLiteral("cannot open the run %1: %2")
                       .arg(manifestPath(options.runFolder), error));
        return exitError;
    }
    if (options.subcommand == CliOptions::Subcommand::Rescore) {
        const ScoreWords words{options.wordsOk, options.wordsBad, options.allWords,
                               yellowThreshold(settings), fallbackCharset(settings)};
        manifest.rows = rescoredRows(manifest.rows, words);
        if (update) {
            // The words now stand for the values the manifest holds.
            manifest.options.wordsOk = words.wordsOk;
            manifest.options.wordsBad = words.wordsBad;
            manifest.options.allWords = words.allWords;
            const QString written = writeManifest(options.runFolder, manifest);
            if (!written.isEmpty()) {
                printError(QStringLiteral("cannot write %1: %2")
                               .arg(manifestPath(options.runFolder), written));
                return exitError;
            }
            // The screening runs only after the write, so the written manifest keeps every page
            // name read as AsNamed; only the printed rows are screened.
            screenSavedPages(manifest.rows);
        }
    }
    ResultsModel results;
    // The manifest's rows are moved out, as the manifest is not read again.
    results.setRows(std::move(manifest.rows));
    EngineReport report;
    for (const EngineReportEntry &entry : std::as_const(manifest.engines))
        report.append(entry);
    printRows(results, report, manifest.progress, options.json);
    return exitDone;
}

void appendUserEngines(const CliOptions &options, EngineTableModel &engines)
{
    // A load error is printed, but whatever engines were loaded are still appended.
    const UserEngines userEngines =
        loadUserEngines(options.enginesFile.value_or(defaultEnginesFilePath()));
    if (!userEngines.error.isEmpty())
        printError(userEngines.error);
    engines.appendEngines(userEngines.engines);
}

// builtIns counts the rows at the top of the table that came built in; the rows from
// appendUserEngines follow them.
int listEngines(const EngineTableModel &engines, int builtIns)
{
    for (int row = 0; row < engines.rowCountAll(); ++row) {
        const EngineRow &engine = engines.engine(row);
        printLine(printableText(engine.name) + (row < builtIns ? " (built-in)" : " (user)"));
        for (const auto &[name, value] : engineFields(engine)) {
            // The name is left out here because it already heads the entry.
            if (name != QLatin1String("name"))
                printLine("  " + bytesFromText(name) + ": " + printableText(value));
        }
    }
    std::fflush(stdout);
    return exitDone;
}

// Lists every preset, either as a JSON array or as a name line with indented description, needs,
// documentation and terms lines.
int listCatalogue(bool json)
{
    const QList<EnginePreset> presets = enginePresets();
    if (json) {
        // Each preset in the catalogue's own shape, its engine as the
        // engines file writes it.
        QJsonArray array;
        for (const EnginePreset &preset : presets) {
            array.append(QJsonObject{{QStringLiteral("engine"), engineEntry(preset.engine)},
                                     {QStringLiteral("description"), preset.description},
                                     {QStringLiteral("needs"), preset.needs},
                                     {QStringLiteral("needsText"), preset.needsText},
                                     {QStringLiteral("documentation"), preset.documentation},
                                     {QStringLiteral("terms"), preset.terms}});
        }
        std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const EnginePreset &preset : presets) {
            const auto text = [](const QString &line) {
                return printableText(bytesFromText(line));
            };
            printLine(printableText(preset.engine.name));
            printLine("  " + text(preset.description));
            printLine("  needs: " + text(preset.needsText));
            printLine("  documentation: " + text(preset.documentation));
            printLine("  terms: " + text(preset.terms));
        }
    }
    std::fflush(stdout);
    return exitDone;
}

// Copies a preset into the engines file, optionally under the name from newName. It refuses the
// add when the name belongs to a built-in engine or a file engine, or when userEngineProblem
// objects. On success it tells what the engine needs and the secret command for each key it uses.
int addEngine(const CliOptions &options)
{
    const QList<EnginePreset> presets = enginePresets();
    const EnginePreset *preset = findPreset(presets, options.engineName);
    if (!preset) {
        QStringList names;
        for (const EnginePreset &known : presets)
            names.append(textFromBytes(known.engine.name));
        printError(QStringLiteral("no preset named %1; the presets: %2")
                       .arg(textFromBytes(options.engineName), names.join(QStringLiteral(", "))));
        return exitUsage;
    }
    EngineRow row = preset->engine;
    row.name = options.newName.value_or(row.name);
    const QString name = textFromBytes(row.name);

    const QString path = options.enginesFile.value_or(defaultEnginesFilePath());
    const UserEngines current = loadUserEngines(path);
    // A file that cannot be read as a whole is not written: the merge says so.
    if (current.writable && !current.error.isEmpty())
        printError(current.error);
    // Built-in names are checked first, so a clash with both kinds names the built-in one.
    const char *owner = hasEngine(builtInEngines(), row.name)  ? "a built-in engine"
                        : hasEngine(current.engines, row.name) ? "an engine of the engines file"
                                                               : nullptr;
    if (owner) {
        printError(QStringLiteral("\"%1\" is the name of %2: choose another with --name NAME")
                       .arg(name, QLatin1String(owner)));
        return exitUsage;
    }
    if (const QString problem = userEngineProblem(row, current.engines); !problem.isEmpty()) {
        printError(QStringLiteral("cannot add \"%1\": %2").arg(name, problem));
        return exitUsage;
    }
    // Merged, so that what another writer put in the file meanwhile stays.
    const QString error = mergeUserEngines(path, current.engines, current.engines + QList{row});
    if (!error.isEmpty()) {
        printError(error);
        return exitError;
    }
    printLine("Added " + printableText(row.name) + " to " +
              printableText(bytesFromText(QDir::toNativeSeparators(path))) + '.');
    // No needs line is printed for a preset whose needs are "nothing".
    if (preset->needs != QLatin1String("nothing"))
        printLine("It needs: " + printableText(bytesFromText(preset->needsText)));
    for (const QByteArray &secret : secretNames(row))
        printLine("Store its key with: korvanel-cli secret set " + secret);
    std::fflush(stdout);
    return exitDone;
}

int secretCommand(const CliOptions &options)
{
    DesktopSecretStore store;
    // options and store are captured by reference; both live in this frame until exec returns.
    auto command = [&]() -> QCoro::Task<void> { exitLater(co_await secretSteps(options, store)); };
    const QCoro::Task<void> ended = command();
    return QCoreApplication::exec();
}

// Runs a search or a result count. It returns exitUsage for an unknown engine name; otherwise it
// returns the status the coroutine hands to exitLater.
int networkCommand(const CliOptions &options, const Settings &settings, EngineTableModel &engines)
{
    const QString badEngine = applyEngineChoice(options, engines);
    if (!badEngine.isEmpty()) {
        printError(QStringLiteral("unknown engine %1").arg(badEngine));
        return exitUsage;
    }

    HttpClient client;
    ResultsModel results;
    CliHost host(searchOptionsOf(options), settings);
    SearchRun run(client, engines, results, host);
    run.setSecretStore(std::make_unique<DesktopSecretStore>());
    CliProgress progress(options.quiet);
    bool stopped = false;
    bool noRunFolder = false;

    // The run folder is announced only for a search that saves pages.
    host.onStarted = [&] {
        if (options.subcommand == CliOptions::Subcommand::Search && options.save)
            std::fprintf(stderr, "Run folder: %s\n",
                         printableText(bytesFromText(run.state().SaveDir)).constData());
    };
    // For every bar except Scan, the position is an engine's row. It is bounds-checked, and only
    // ticked rows are shown.
    host.onProgress = [&](RunHost::Bar bar, int position, int maximum) {
        if (bar == RunHost::Bar::Scan)
            progress.scan(position, maximum);
        else if (position < engines.rowCountAll() && engines.engine(position).ticked)
            progress.engine(engines.engine(position).name, position, maximum);
    };
    host.onEngineReported = [&](const EngineReportEntry &entry) { progress.report(entry.line()); };
    host.onRunFolderError = [&](const QString &folder, const QString &reason) {
        printError(QStringLiteral("cannot create a run folder in %1: %2").arg(folder, reason));
        noRunFolder = true;
    };
    // Only the first row of each insertion has its link shown, and only while searching.
    QObject::connect(&results, &QAbstractItemModel::rowsInserted, &results,
                     [&](const QModelIndex &, int first, int) {
                         if (options.subcommand == CliOptions::Subcommand::Search)
                             progress.link(results.rowAt(first).link);
                     });

    // Ctrl-C stops as the Stop button does: the link in progress is finished.
    const std::unique_ptr<QSocketNotifier> notifier = interruptNotifier([&] {
        stopped = true;
        run.stop();
    });

    // Every way out of the command ends the event loop, an error too: the run
    // has unwound by the time its error arrives here.
    auto runToEnd = [&](QCoro::Task<void> command) -> QCoro::Task<void> {
        // The status starts at exitError and stays there if the run throws. After the run it is
        // exitNoRunFolder until a run folder is known to exist, which is the only case where rows
        // are printed.
        int status = exitError;
        try {
            co_await command;
            progress.finish();
            status = exitNoRunFolder;
            if (!noRunFolder) {
                if (!options.quiet) {
                    std::fprintf(
                        stderr, "%s\n",
                        printableText(commandSummary(run.progress(), run.report())).constData());
                    // A hint follows when every engine came back empty.
                    if (run.report().noneFound())
                        std::fputs("No engine gave anything: korvanel-cli engines --catalogue "
                                   "lists engines of today.\n",
                                   stderr);
                }
                printRows(results, run.report(), run.progress(), options.json);
                // A Ctrl-C stop still prints its rows, but ends with exitStopped.
                status = stopped ? exitStopped : exitDone;
            }
        } catch (...) {
            progress.finish();
            printError(QStringLiteral("the command ended on an error: %1")
                           .arg(errorText(std::current_exception())));
        }
        exitLater(status);
    };
    const QCoro::Task<void> ended = runToEnd(
        options.subcommand == CliOptions::Subcommand::Search ? run.start() : countResults(run));
    return QCoreApplication::exec();
}

// Checks each ticked engine once and reports one line per engine as it finishes. The exit status
// is exitStopped after Ctrl-C, exitDone when every checked engine gave links, and exitNoLinks
// otherwise.
int checkEngineCommand(const CliOptions &options, const Settings &settings,
                       EngineTableModel &engines)
{
    const QString badEngine = applyEngineChoice(options, engines);
    if (!badEngine.isEmpty()) {
        printError(QStringLiteral("unknown engine %1").arg(badEngine));
        return exitUsage;
    }
    QList<EngineRow> chosen;
    for (int row = 0; row < engines.rowCountAll(); ++row) {
        if (engines.engine(row).ticked)
            chosen.append(engines.engine(row));
    }
    // The proxy, headers and redirect budget of a search's engine pages.
    HttpOptions requestOptions = withSettings(HttpOptions(), settings);
    requestOptions.redirectBudget = redirectionBudget(settings);

    HttpClient client;
    DesktopSecretStore secrets;
    bool stopped = false;
    const std::unique_ptr<QSocketNotifier> notifier = interruptNotifier([&] {
        stopped = true;
        // Aborting the client ends its open requests, and the stop flag below stops the later
        // ones.
        client.abort();
    });

    auto command = [&]() -> QCoro::Task<void> {
        int status = exitError;
        try {
            const std::function<void(const EngineCheckResult &)> reported =
                [&](const EngineCheckResult &result) {
                    // In text mode each engine's line goes to standard output. With JSON the lines
                    // go to standard error unless quiet, so standard output holds one JSON
                    // document.
                    if (!options.json)
                        printLine(checkLine(result));
                    else if (!options.quiet)
                        std::fprintf(stderr, "%s\n", checkLine(result).constData());
                    std::fflush(stdout);
                };
            // checkEngines polls this flag to stop between engines.
            const std::function<bool()> stop = [&] { return stopped; };
            // Named, not temporaries: GCC 12 destroys a temporary argument of
            // a co_awaited coroutine twice.
            const QByteArray fallback = fallbackCharset(settings);
            const QList<EngineCheckResult> results =
                co_await checkEngines(client, secrets, chosen, options.probe, requestOptions,
                                      fallback, reported, 0, stop);
            const auto gave = std::count_if(results.cbegin(), results.cend(), gaveLinks);
            const QByteArray summary = counted(results.size(), "engine") +
                                       " checked: " + QByteArray::number(gave) + " gave links";
            if (options.json) {
                QJsonArray array;
                for (const EngineCheckResult &result : std::as_const(results))
                    array.append(checkJson(result));
                const QJsonObject output{{QStringLiteral("engines"), array},
                                         {QStringLiteral("summary"), jsonText(summary)}};
                std::fputs(QJsonDocument(output).toJson(QJsonDocument::Indented).constData(),
                           stdout);
            } else {
                printLine(summary);
            }
            std::fflush(stdout);
            // With three engines checked and two giving links, the status is exitNoLinks; with no
            // ticked engine, the status is also exitNoLinks.
            status = stopped                                        ? exitStopped
                     : !results.isEmpty() && gave == results.size() ? exitDone
                                                                    : exitNoLinks;
        } catch (...) {
            printError(QStringLiteral("the command ended on an error: %1")
                           .arg(errorText(std::current_exception())));
        }
        exitLater(status);
    };
    const QCoro::Task<void> ended = command();
    return QCoreApplication::exec();
}
