#include "results/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace {

bool endsWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator());
}

} // namespace

QString rootPrefix(const QString &root)
{
    return endsWithSeparator(root) ? root : root + QDir::separator();
}

QString runFolderPath(const QString &root, int n)
{
    return rootPrefix(root) + QString::number(n);
}

QString PageFileNamer::reserve(const QString &runFolder, const QByteArray &extension)
{
    if (runFolder != m_folder) {
        m_folder = runFolder;
        m_lastTaken.clear();
    }
    const QString suffix = QString::fromLatin1(extension);
    for (int n = m_lastTaken.value(extension) + 1; n < std::numeric_limits<int>::max(); ++n) {
        const QString path = runFolder + QDir::separator() + QString::number(n) + suffix;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue;
            return {}; // no right to write, or the folder is gone
        }
        m_lastTaken.insert(extension, n);
        return QDir::toNativeSeparators(path);
    }
    return {};
}

QString PageFileNamer::save(const QString &runFolder, const QByteArray &extension,
                            const QByteArray &page)
{
    const std::unique_ptr<QFile> temporary = createTemporary(runFolder);
    if (!temporary)
        return {};
    const bool written = temporary->write(page) == page.size() && temporary->flush();
    temporary->close();
    QString path = written ? reserve(runFolder, extension) : QString();
    if (path.isEmpty() || !place(temporary->fileName(), path)) {
        temporary->remove();
        if (!path.isEmpty())
            QFile::remove(path);
        return {};
    }
    return path;
}

std::unique_ptr<QFile> PageFileNamer::createTemporary(const QString &runFolder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            QStringLiteral(".page-%1.part")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        auto file = std::make_unique<QFile>(runFolder + QDir::separator() + name);
        // A new file only: an entry at the name, a link too, is never opened.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        if (!QFileInfo::exists(file->fileName()) && !QFileInfo(file->fileName()).isSymLink())
            return {};
    }
    return {};
}

bool PageFileNamer::place(const QString &temporary, const QString &path)
{
    // Onto a free name where it can be: a rename over a file makes the file
    // system write the whole page out at once (ext4 does), and the run waits
    // that long. What is at the name goes first (the empty file holding the
    // number, an earlier page, a link swapped in); whatever comes there
    // meanwhile is replaced below, as it would have been.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    if ((::unlink(to.constData()) == 0 || errno == ENOENT) &&
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A rename replaces the folder's entry itself.
    std::error_code error;
    std::filesystem::rename(QFileInfo(temporary).filesystemFilePath(),
                            QFileInfo(path).filesystemFilePath(), error);
    if (error) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString createRunFolder(const QString &root, QString *error)
{
    if (root.isEmpty()) {
        // An empty root would put run folders at the top of the drive.
        if (error)
            *error = QStringLiteral("The root save directory is empty.");
        return {};
    }
    QDir dir;
    for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
        const QString candidate = runFolderPath(root, n);
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        if (dir.mkpath(candidate))
            return QDir::toNativeSeparators(candidate);
        if (error) {
            // Tell a missing right from a file in the way.
            QString parent = info.absolutePath();
            while (!QFileInfo::exists(parent) && parent != QFileInfo(parent).absolutePath())
                parent = QFileInfo(parent).absolutePath();
            const QFileInfo blocker(parent);
            if (!blocker.isDir())
                *error =
                    QStringLiteral("\"%1\" is not a folder.").arg(QDir::toNativeSeparators(parent));
            else if (!blocker.isWritable())
                *error = QStringLiteral("No permission to write in \"%1\".")
                             .arg(QDir::toNativeSeparators(parent));
            else
                *error = QStringLiteral("The folder could not be created.");
        }
        return {};
    }
    if (error)
        *error = QStringLiteral("Every run number is taken.");
    return {};
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0)) && !QDir::isAbsolutePath(name);
}

bool isSavedPageFile(const QFileInfo &info)
{
    return !info.isSymLink() && info.isFile();
}
