#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace SafeFile {

namespace {

std::function<void(const QString &)> &beforeRenameHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

Opened refused(Problem problem, QString error)
{
    Opened opened;
    opened.problem = problem;
    opened.error = std::move(error);
    return opened;
}

#ifdef Q_OS_UNIX

QString systemError(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// Closes a descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

#endif

} // namespace

#ifdef Q_OS_UNIX

Opened open(const QString &path, Links links)
{
    // Non-blocking, since opening a pipe for reading waits for a writer.
    Descriptor fd(
        ::open(QFile::encodeName(path).constData(),
               O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refused ? O_NOFOLLOW : 0)));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return refused(Problem::Missing, QStringLiteral("no such file"));
        if (error == ELOOP)
            return refused(Problem::Link, QStringLiteral("a link, not a file"));
        return refused(Problem::Failed, systemError(error));
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        return refused(Problem::Failed, systemError(errno));
    if (!S_ISREG(status.st_mode))
        return refused(Problem::NotAFile, QStringLiteral("not a file"));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refused(Problem::Failed, systemError(errno));
    Opened opened;
    opened.file = std::make_unique<QFile>(path);
    if (!opened.file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refused(Problem::Failed, opened.file->errorString());
    fd.release();
    return opened;
}

Outcome replace(const QString &path, const QByteArray &bytes, QString *error,
                const std::function<bool()> &stillCurrent, Access access)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return Outcome::Failed;
    };
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    Descriptor folder(::open(QFile::encodeName(info.absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail(systemError(errno));

    // The permissions of the file it replaces; a link's are not asked.
    struct stat old;
    const bool replacesFile =
        ::fstatat(folder.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode);
    const bool ownerOnly = access == Access::OwnerOnly;

    QByteArray temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temporary = '.' + name + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        // O_EXCL refuses any entry at the name, a link too.
        created = ::openat(folder.get(), temporary.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           replacesFile || ownerOnly ? 0600 : 0666);
        if (created < 0 && errno != EEXIST)
            return fail(systemError(errno));
    }
    if (created < 0)
        return fail(systemError(EEXIST));
    auto removeTemporary = [&] { ::unlinkat(folder.get(), temporary.constData(), 0); };
    {
        Descriptor file(created);
        const bool written = writeAll(file.get(), bytes) &&
                             (!(ownerOnly || replacesFile) ||
                              ::fchmod(file.get(), ownerOnly ? 0600 : old.st_mode & 07777) == 0) &&
                             ::fsync(file.get()) == 0;
        const int writeError = errno;
        if (!written || ::close(file.release()) != 0) {
            const int closeError = written ? errno : writeError;
            removeTemporary();
            return fail(systemError(closeError));
        }
    }

    // A copy, so that a hook may replace itself.
    if (const auto hook = beforeRenameHook())
        hook(path);
    if (stillCurrent && !stillCurrent()) {
        removeTemporary();
        return Outcome::Abandoned;
    }
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        const int renameError = errno;
        removeTemporary();
        return fail(systemError(renameError));
    }
    // The new entry outlives a crash only once the folder is on disk too.
    ::fsync(folder.get());
    return Outcome::Replaced;
}

#else

Opened open(const QString &path, Links links)
{
    const QFileInfo info(path);
    if (links == Links::Refused && info.isSymLink())
        return refused(Problem::Link, QStringLiteral("a link, not a file"));
    if (!info.exists())
        return refused(Problem::Missing, QStringLiteral("no such file"));
    if (!info.isFile())
        return refused(Problem::NotAFile, QStringLiteral("not a file"));
    Opened opened;
    opened.file = std::make_unique<QFile>(path);
    if (!opened.file->open(QIODevice::ReadOnly))
        return refused(Problem::Failed, opened.file->errorString());
    return opened;
}

Outcome replace(const QString &path, const QByteArray &bytes, QString *error,
                const std::function<bool()> &stillCurrent, Access access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return Outcome::Failed;
    }
    file.write(bytes);
    // A copy, so that a hook may replace itself.
    if (const auto hook = beforeRenameHook())
        hook(path);
    if (stillCurrent && !stillCurrent()) {
        file.cancelWriting();
        return Outcome::Abandoned;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return Outcome::Failed;
    }
    if (access == Access::OwnerOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return Outcome::Replaced;
}

#endif

Read read(const QString &path, qint64 maxSize)
{
    Read result;
    const Opened opened = open(path);
    result.problem = opened.problem;
    result.error = opened.error;
    if (!opened.file)
        return result;
    auto tooLarge = [&] {
        result.problem = Problem::TooLarge;
        result.error = QStringLiteral("larger than %1 bytes").arg(maxSize);
        result.bytes.clear();
        return result;
    };
    if (opened.file->size() > maxSize)
        return tooLarge();
    // Its own size and one byte more, for a file that grew since.
    result.bytes = opened.file->read(opened.file->size() + 1);
    if (result.bytes.isEmpty() && opened.file->error() != QFileDevice::NoError) {
        result.problem = Problem::Failed;
        result.error = opened.file->errorString();
    } else if (result.bytes.size() > maxSize) {
        return tooLarge();
    }
    return result;
}

void setBeforeRenameHook(std::function<void(const QString &path)> hook)
{
    beforeRenameHook() = std::move(hook);
}

} // namespace SafeFile
