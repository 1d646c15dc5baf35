#include "cli/CliCommands.h"

#include "cli/CliHost.h"
#include "cli/CliProgress.h"
#include "engines/CountEditor.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternExtractor.h"
#include "engines/UserEngines.h"
#include "keychain/DesktopSecretStore.h"
#include "platform/HttpClient.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"
#include "results/PrintableText.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/Rescore.h"
#include "search/ResultCount.h"
#include "search/RunManifest.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Texts from pages, settings and the command line may hold line breaks and
// terminal escapes, so every one goes through printableText where it is
// printed; JSON must be valid UTF-8 as well.
QString jsonText(const QByteArray &text)
{
    return QString::fromUtf8(printableText(text, InvalidUtf8::Encode));
}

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
    auto rowOf = [&engines](const QString &name) {
        for (int row = 0; row < engines.rowCountAll(); ++row) {
            if (textFromBytes(engines.engine(row).name).compare(name, Qt::CaseInsensitive) == 0)
                return row;
        }
        return -1;
    };
    if (!options.engines.isEmpty()) {
        for (int row = 0; row < engines.rowCountAll(); ++row)
            engines.setTicked(row, false);
        for (const QString &name : options.engines) {
            const int row = rowOf(name);
            if (row < 0)
                return name;
            engines.setTicked(row, true);
        }
    }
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

void printRows(const ResultsModel &results, const EngineReport &report, bool json)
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
        output.insert(QStringLiteral("summary"), jsonText(report.summaryLine()));
        std::fputs(QJsonDocument(output).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const ResultRow &row : rows) {
            const QByteArray line = QByteArray::number(row.value) + '\t' + printableText(row.size) +
                                    '\t' + statusWord(row.status) + '\t' + printableText(row.link) +
                                    '\t' + printableText(bytesFromText(row.savedPath)) + '\t' +
                                    printableText(row.reason) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        }
    }
    std::fflush(stdout);
}

void printLine(const QByteArray &text)
{
    const QByteArray line = text + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

// One line of standard input, its line break dropped; an error when it is
// longer than a value may be. A terminal does not echo it.
QByteArray readValueLine(const QByteArray &name, QString &error)
{
    termios shown{};
    const bool hidden = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &shown) == 0;
    if (hidden) {
        termios quiet = shown;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "Value of %s: ", name.constData());
    }
    QByteArray line;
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
        std::fputc('\n', stderr);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The store's name or the file's path, as it may be printed.
QByteArray printableWhere(const QString &where)
{
    return printableText(
        bytesFromText(where == credentialStoreName ? where : QDir::toNativeSeparators(where)));
}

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
            co_return exitUsage;
        }
        answer = co_await store.write(name, value);
        if (answer.status != SecretAnswer::Status::Done)
            break;
        QByteArray where = printableWhere(answer.where);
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
    std::fflush(stdout);
    if (answer.status == SecretAnswer::Status::Missing)
        printError(QStringLiteral("no secret named %1").arg(QString::fromUtf8(name)));
    else if (answer.status == SecretAnswer::Status::Failed)
        printError(answer.error);
    co_return answer.status == SecretAnswer::Status::Done ? exitDone : exitError;
}

// A saved page is read up to this size, as an engine page would be.
constexpr qint64 maxTriedPage = 64 * 1024 * 1024;

} // namespace

void printError(const QString &text)
{
    std::fprintf(stderr, "korvanel-cli: %s\n", printableText(bytesFromText(text)).constData());
}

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

int runFolderCommand(const CliOptions &options, const Settings &settings)
{
    RunManifest manifest;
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
                               yellowThreshold(settings)};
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
            screenSavedPages(manifest.rows);
        }
    }
    ResultsModel results;
    for (const ResultRow &row : std::as_const(manifest.rows))
        results.addRow(row);
    EngineReport report;
    for (const EngineReportEntry &entry : std::as_const(manifest.engines))
        report.append(entry);
    printRows(results, report, options.json);
    return exitDone;
}

void appendUserEngines(const CliOptions &options, EngineTableModel &engines)
{
    const UserEngines userEngines =
        loadUserEngines(options.enginesFile.value_or(defaultEnginesFilePath()));
    if (!userEngines.error.isEmpty())
        printError(userEngines.error);
    engines.appendEngines(userEngines.engines);
}

int listEngines(const EngineTableModel &engines, int builtIns)
{
    for (int row = 0; row < engines.rowCountAll(); ++row) {
        const EngineRow &engine = engines.engine(row);
        printLine(printableText(engine.name) + (row < builtIns ? " (built-in)" : " (user)"));
        for (const auto &[name, value] : engineFields(engine)) {
            if (name != QLatin1String("name"))
                printLine("  " + bytesFromText(name) + ": " + printableText(value));
        }
    }
    std::fflush(stdout);
    return exitDone;
}

int secretCommand(const CliOptions &options)
{
    DesktopSecretStore store;
    auto command = [&]() -> QCoro::Task<void> {
        const int status = co_await secretSteps(options, store);
        // Queued, since a command that ends at once ends before the loop runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
            Qt::QueuedConnection);
    };
    const QCoro::Task<void> ended = command();
    return QCoreApplication::exec();
}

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
    CliProgress progress(options.quiet);
    bool stopped = false;
    bool noRunFolder = false;

    host.onStarted = [&] {
        if (options.subcommand == CliOptions::Subcommand::Search && options.save)
            std::fprintf(stderr, "Run folder: %s\n",
                         printableText(bytesFromText(run.state().SaveDir)).constData());
    };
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
    QObject::connect(&results, &QAbstractItemModel::rowsInserted, &results,
                     [&](const QModelIndex &, int first, int) {
                         if (options.subcommand == CliOptions::Subcommand::Search)
                             progress.link(results.rowAt(first).link);
                     });

    // Ctrl-C stops as the Stop button does: the link in progress is finished.
    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&] {
            char byte;
            while (::read(signalPipe[0], &byte, 1) > 0) {
            }
            stopped = true;
            run.stop();
        });
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
    }

    // Every way out of the command ends the event loop, an error too: the run
    // has unwound by the time its error arrives here.
    auto runToEnd = [&](QCoro::Task<void> command) -> QCoro::Task<void> {
        int status = exitError;
        try {
            co_await command;
            progress.finish();
            status = exitNoRunFolder;
            if (!noRunFolder) {
                if (!options.quiet)
                    std::fprintf(stderr, "%s\n",
                                 printableText(run.report().summaryLine()).constData());
                printRows(results, run.report(), options.json);
                status = stopped ? exitStopped : exitDone;
            }
        } catch (...) {
            progress.finish();
            printError(QStringLiteral("the command ended on an error: %1")
                           .arg(errorText(std::current_exception())));
        }
        // Queued, since a command that ends at once ends before the loop runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
            Qt::QueuedConnection);
    };
    const QCoro::Task<void> ended = runToEnd(
        options.subcommand == CliOptions::Subcommand::Search ? run.start() : countResults(run));
    return QCoreApplication::exec();
}
