#include "search/ManifestFile.h"

#include "results/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString manifestPath(const QString &runFolder)
{
    return QDir(runFolder).filePath(QStringLiteral("run.json"));
}

QString readManifest(const QString &runFolder, RunManifest *manifest)
{
    const QString path = manifestPath(runFolder);
    const QFileInfo info(path);
    // A link would read, and an update write, a file outside the folder.
    if (info.isSymLink())
        return QStringLiteral("a link, not a file of the run folder");
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile())
        return QStringLiteral("not a file");
    if (info.size() > maxManifestBytes)
        return QStringLiteral("larger than %1 bytes").arg(maxManifestBytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // One byte past the bound, for a file that grew since.
    QString problem =
        parseManifest(file.read(qMin(file.size(), maxManifestBytes) + 1), runFolder, manifest);
    if (!problem.isEmpty())
        return problem;
    // The preview and the desktop open what a row names: a link, a pipe or a
    // file larger than any saved page is not one of the run's pages.
    for (ResultRow &row : manifest->rows) {
        const QFileInfo page(row.savedPath);
        if (!row.savedPath.isEmpty() && (page.exists() || page.isSymLink()) &&
            (!isSavedPageFile(page) || page.size() > maxSavedPageBytes))
            row.savedPath.clear();
    }
    return {};
}

QString writeManifest(const QString &runFolder, const RunManifest &manifest)
{
    QSaveFile file(manifestPath(runFolder));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(manifestJson(manifest));
    if (!file.commit())
        return file.errorString();
    return {};
}

QByteArray readSavedPage(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return {};
    if (!isSavedPageFile(QFileInfo(path)))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asked for its own size: a read of the whole bound would take that
    // much memory for every page, however small.
    return file.read(qBound(qint64(0), file.size(), qMin(maxBytes, maxSavedPageBytes)));
}
