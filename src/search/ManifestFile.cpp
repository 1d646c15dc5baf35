#include "search/ManifestFile.h"

#include "platform/SafeFile.h"
#include "results/RunFolder.h"

#include <QDir>
#include <QFileInfo>

QString manifestPath(const QString &runFolder)
{
    return QDir(runFolder).filePath(QStringLiteral("run.json"));
}

QString readManifest(const QString &runFolder, RunManifest *manifest, SavedPages pages)
{
    // Decided on the file opened, so a name swapped after a check is no way
    // round: a link would read a file outside the folder, a pipe never end.
    const SafeFile::Read file = SafeFile::read(manifestPath(runFolder), maxManifestBytes);
    if (file.problem == SafeFile::Problem::Link)
        return QStringLiteral("a link, not a file of the run folder");
    if (file.problem != SafeFile::Problem::None)
        return file.error;
    QString problem = parseManifest(file.bytes, runFolder, manifest);
    if (!problem.isEmpty())
        return problem;
    if (pages == SavedPages::Screened)
        screenSavedPages(manifest->rows);
    return {};
}

void screenSavedPages(QList<ResultRow> &rows)
{
    // The preview and the desktop open what a row names: a link, a pipe or a
    // file larger than any saved page is not one of the run's pages.
    for (ResultRow &row : rows) {
        const QFileInfo page(row.savedPath);
        if (!row.savedPath.isEmpty() && (page.exists() || page.isSymLink()) &&
            (!isSavedPageFile(page) || page.size() > maxSavedPageBytes))
            row.savedPath.clear();
    }
}

QString writeManifest(const QString &runFolder, const RunManifest &manifest)
{
    // Renamed over the name: a link put in place of run.json is replaced,
    // never written through.
    QString error;
    if (SafeFile::replace(manifestPath(runFolder), manifestJson(manifest), &error) !=
        SafeFile::Outcome::Replaced)
        return error;
    return {};
}

QByteArray readSavedPage(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return {};
    return SafeFile::read(path, qMin(maxBytes, maxSavedPageBytes)).bytes;
}
