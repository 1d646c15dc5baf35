#include "results/SavedPagesFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// A run folder's name: a decimal number from 1 up, without sign or leading zero.
std::optional<int> runNumber(const QString &name)
{
    if (name.isEmpty() || name.size() > 10 || name.front() == QLatin1Char('0'))
        return std::nullopt;
    qint64 number = 0;
    for (const QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        number = number * 10 + (c.unicode() - '0');
    }
    if (number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

// Run numbers found in the root, lowest first. Links are not followed, so a
// link named like a run folder never leads the walk out of the root.
QList<int> runNumbers(const QString &prefix)
{
    QList<int> numbers;
    const QStringList names =
        QDir(prefix).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (const std::optional<int> number = runNumber(name))
            numbers.append(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Deletes what may go from one run folder; what stays is left for the
// folder's removal to notice.
void deletePages(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || entry.isFile())
            QFile::remove(entry.filePath());
    }
}

// The root itself, named without its final separator; the top of the file
// system cannot be removed.
bool removeRoot(const QString &rootDir)
{
    return !rootDir.isEmpty() && QDir().rmdir(rootDir);
}

} // namespace

QString deleteOutcomeMessage(DeleteOutcome outcome)
{
    switch (outcome) {
    case DeleteOutcome::Refused:
        return emptyRootRefusedText;
    case DeleteOutcome::AllDeleted:
        return allFilesDeletedText;
    case DeleteOutcome::CantDeleteAll:
        break;
    }
    return cantDeleteAllText;
}

DeleteOutcome deleteSavedPages(const QString &root)
{
    // An empty text would put the run folders at the top of the file system.
    if (root.isEmpty())
        return DeleteOutcome::Refused;

    const QString prefix = rootPrefix(root);
    const QString rootDir = prefix.chopped(1);
    // A root that holds nothing goes at once.
    if (removeRoot(rootDir))
        return DeleteOutcome::AllDeleted;

    // Listed once: run numbers can have gaps anywhere up to the largest int.
    for (const int n : runNumbers(prefix)) {
        const QString folder = prefix + QString::number(n);
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink()) {
            deletePages(folder);
            if (!QDir().rmdir(folder))
                return DeleteOutcome::CantDeleteAll;
        }
        if (removeRoot(rootDir))
            return DeleteOutcome::AllDeleted;
    }
    return DeleteOutcome::CantDeleteAll;
}
