#include "search/ManifestFile.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString manifestPath(const QString &runFolder)
{
    return QDir(runFolder).filePath(QStringLiteral("run.json"));
}

QString journalPath(const QString &runFolder)
{
    return QDir(runFolder).filePath(QStringLiteral("run.journal"));
}

namespace {

QString readJournal(const QString &runFolder, RunManifest &manifest)
{
    const SafeFile::Opened opened = SafeFile::open(journalPath(runFolder));
    // None yet, or folded in and removed a moment ago.
    if (opened.problem == SafeFile::Problem::Missing)
        return {};
    if (opened.problem == SafeFile::Problem::Link)
        return QStringLiteral("the journal is a link, not a file of the run folder");
    if (opened.problem != SafeFile::Problem::None)
        return QStringLiteral("the journal: ") + opened.error;
    QFile &file = *opened.file;
    QString tooLarge = QStringLiteral("the journal is larger than %1 bytes").arg(maxManifestBytes);
    if (file.size() > maxManifestBytes)
        return tooLarge;
    JournalReader reader(manifest, runFolder);
    // Line by line, so that only the rows stay in memory.
    QByteArray pending;
    QString lastProblem;
    qint64 total = 0;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return QStringLiteral("the journal: ") + file.errorString();
        if (got == 0)
            break;
        total += got;
        if (total > maxManifestBytes)
            return tooLarge;
        pending.append(block.constData(), got);
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
            // A damaged line is only the end of a broken write when none follows.
            if (!lastProblem.isEmpty())
                return lastProblem;
            lastProblem = reader.add(QByteArrayView(pending).sliced(start, end - start));
        }
        pending.remove(0, start);
    }
    return reader.finish();
}

} // namespace

QString readManifest(const QString &runFolder, RunManifest *manifest, SavedPages pages)
{
    // Decided on the file opened, so a name swapped after a check is no way
    // round: a link would read a file outside the folder, a pipe never end.
    RunManifest read;
    {
        const SafeFile::Opened opened = SafeFile::open(manifestPath(runFolder));
        if (opened.problem == SafeFile::Problem::Link)
            return QStringLiteral("a link, not a file of the run folder");
        if (opened.problem != SafeFile::Problem::None || !opened.file)
            return opened.error;
        QFile &file = *opened.file;
        QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxManifestBytes);
        if (file.size() > maxManifestBytes)
            return tooLarge;
        // Its own size and one byte more, for a file that grew since.
        const qint64 limit = file.size() + 1;
        // Row by row, so that the whole text and its parse are never held
        // beside the rows.
        const ManifestStream streamed = readManifestStream(file, limit, runFolder, &read);
        if (streamed == ManifestStream::Failed)
            return file.errorString();
        if (file.pos() > maxManifestBytes)
            return tooLarge;
        if (streamed == ManifestStream::Other) {
            if (!file.seek(0))
                return file.errorString();
            const QByteArray bytes = file.read(limit);
            if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
                return file.errorString();
            if (bytes.size() > maxManifestBytes)
                return tooLarge;
            QString problem = parseManifest(bytes, runFolder, &read);
            if (!problem.isEmpty())
                return problem;
        }
    }
    if (!read.journal.isEmpty()) {
        QString problem = readJournal(runFolder, read);
        if (!problem.isEmpty())
            return problem;
        read.journal.clear();
        read.keys.clear();
    }
    if (pages == SavedPages::Screened)
        screenSavedPages(read.rows);
    *manifest = std::move(read);
    return {};
}

void screenSavedPages(QList<ResultRow> &rows)
{
    // The preview and the desktop open what a row names: a link, a pipe or a
    // file larger than any saved page is not one of the run's pages. One
    // look at the name itself, not through a link, tells all three; the
    // folder is opened once for the rows it holds, so the look is not a walk
    // of the whole path each time.
    QString folder;
    int folderDescriptor = -1;
    for (ResultRow &row : rows) {
        if (row.savedPath.isEmpty())
            continue;
        const qsizetype slash = row.savedPath.lastIndexOf(QLatin1Char('/'));
        const QStringView parent =
            slash > 0 ? QStringView(row.savedPath).first(slash) : QStringView();
        if (!parent.isEmpty() && parent != folder) {
            if (folderDescriptor >= 0)
                ::close(folderDescriptor);
            folder = parent.toString();
            folderDescriptor =
                ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        struct stat status
        {
        };
        const bool inFolder =
            !parent.isEmpty() && slash + 1 < row.savedPath.size() && folderDescriptor >= 0;
        const int looked =
            inFolder ? ::fstatat(folderDescriptor,
                                 QFile::encodeName(row.savedPath.sliced(slash + 1)).constData(),
                                 &status, AT_SYMLINK_NOFOLLOW)
                     : ::lstat(QFile::encodeName(row.savedPath).constData(), &status);
        if (looked != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_size > maxSavedPageBytes)
            row.savedPath.clear();
    }
    if (folderDescriptor >= 0)
        ::close(folderDescriptor);
}

namespace {

// The manifest's row that reads as the listed one, or -1.
qsizetype matchingRow(const QList<ResultRow> &rows, const ResultRow &listed)
{
    const QString listedName = QFileInfo(listed.savedPath).fileName();
    qsizetype sameValue = -1;
    qsizetype sameLink = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ResultRow &row = rows.at(i);
        if (row.countRow || row.link != listed.link || row.engine != listed.engine)
            continue;
        // A list that was opened may have dropped a name the manifest keeps.
        if (!listedName.isEmpty() && QFileInfo(row.savedPath).fileName() == listedName)
            return i;
        if (sameValue < 0 && row.value == listed.value && row.status == listed.status &&
            row.httpStatus == listed.httpStatus && row.bytes == listed.bytes &&
            row.reason == listed.reason)
            sameValue = i;
        if (sameLink < 0)
            sameLink = i;
    }
    return sameValue >= 0 ? sameValue : sameLink;
}

} // namespace

QString replaceManifestRow(const QString &runFolder, const ResultRow &before,
                           const ResultRow &after)
{
    RunManifest manifest;
    QString problem = readManifest(runFolder, &manifest, SavedPages::AsNamed);
    if (!problem.isEmpty())
        return problem;
    QList<ResultRow> &rows = manifest.rows;
    const qsizetype found = matchingRow(rows, before);
    if (found >= 0 && rows.at(found).value == after.value) {
        rows[found] = after;
    } else {
        if (found >= 0)
            rows.removeAt(found);
        const auto below = std::find_if(rows.cbegin(), rows.cend(), [&after](const ResultRow &row) {
            return row.value < after.value;
        });
        rows.insert(below - rows.cbegin(), after);
    }
    return writeManifest(runFolder, manifest);
}

QString writeManifest(const QString &runFolder, const RunManifest &manifest)
{
    // Renamed over the name: a link put in place of run.json is replaced,
    // never written through.
    QString error;
    if (SafeFile::replace(manifestPath(runFolder), manifestJson(manifest), &error) !=
        SafeFile::Outcome::Replaced)
        return error;
    // Gone only once the manifest holds all it had: a kill between leaves a
    // journal of a mark the manifest no longer names.
    if (manifest.journal.isEmpty())
        QFile::remove(journalPath(runFolder));
    return {};
}

JournalFile::~JournalFile()
{
    close();
}

QString JournalFile::start(const QString &runFolder, const QByteArray &mark)
{
    close();
    const QString path = journalPath(runFolder);
    const QByteArray first = journalStart(mark);
    QString error;
    if (SafeFile::replace(path, first, &error) != SafeFile::Outcome::Replaced)
        return error;
    // Not through a link put at the name since, and only a plain file.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return QStringLiteral("not a file");
    }
    m_descriptor = descriptor;
    m_size = status.st_size;
    return {};
}

QString JournalFile::append(const QByteArray &lines)
{
    if (m_descriptor < 0)
        return QStringLiteral("the journal is not open");
    qsizetype written = 0;
    while (written < lines.size()) {
        const ssize_t got =
            ::write(m_descriptor, lines.constData() + written, std::size_t(lines.size() - written));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            QString error = QString::fromLocal8Bit(std::strerror(errno));
            close();
            return error;
        }
        written += got;
        m_size += got;
    }
    if (::fdatasync(m_descriptor) != 0) {
        QString error = QString::fromLocal8Bit(std::strerror(errno));
        close();
        return error;
    }
    return {};
}

void JournalFile::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_size = 0;
}
