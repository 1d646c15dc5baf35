#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QFile;

// Files named by the user or found in a folder. Only a regular file is
// read: a pipe or a device would make the reader wait for ever or never
// reach an end. A link at the name is not followed unless asked, and never
// written through.
namespace SafeFile {

enum class Links
{
    Refused,  // a file of ours, or of a folder that others may write in
    Followed, // a file the user named just now, as any tool would open it
};

enum class Problem
{
    None,
    Missing,
    Link,
    NotAFile, // a folder, a pipe, a device, a socket
    TooLarge,
    Failed, // the system's error, in the text
};

struct Opened
{
    Problem problem = Problem::None;
    // "no such file", "a link, not a file", "not a file", "larger than N
    // bytes" or the system's text.
    QString error;
    std::unique_ptr<QFile> file; // open for reading when problem is None
};

struct Read
{
    Problem problem = Problem::None;
    QString error;
    QByteArray bytes;
};

// Opens path for reading when it names a regular file, decided on the file
// that was opened, so a name swapped after a check cannot slip through.
Opened open(const QString &path, Links links = Links::Refused);

// The whole of the regular file at path, refused as TooLarge when it holds
// more than maxSize bytes, or grows past them while being read. Asks for no
// more than the file's size, so a large bound costs nothing.
Read read(const QString &path, qint64 maxSize);

enum class Access
{
    Kept,      // a new file as the umask allows; a replaced one keeps its permissions
    OwnerOnly, // read and written by its owner alone (0600), from the first byte on
};

enum class Outcome
{
    Replaced,
    Abandoned, // stillCurrent said no; the file was left as it was
    Failed,
};

// Replaces the file at path with bytes as one step: a temporary in the same
// folder, written and flushed to disk, renamed over the name. A rename
// replaces the folder's entry itself, so a link at the name is replaced,
// never written through; a folder at the name makes it fail. The file's
// permissions follow access. stillCurrent, when given, is asked just before
// the rename. error receives the system's text on failure.
Outcome replace(const QString &path, const QByteArray &bytes, QString *error,
                const std::function<bool()> &stillCurrent = {}, Access access = Access::Kept);

// Called by replace with the path once the temporary is written, just
// before the rename; lets a test change the folder at that moment.
void setBeforeRenameHook(std::function<void(const QString &path)> hook);

} // namespace SafeFile
