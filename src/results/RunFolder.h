#pragma once

#include <QFileInfo>
#include <QHash>
#include <QString>
#include <memory>

class QFile;

// Where a run's pages go: numbered run folders under the root save directory,
// and numbered page files inside each.

// The root save directory with exactly one separator at its end: the text
// alone when it already ends with one ("/" or the platform's own).
QString rootPrefix(const QString &root);

// The folder of run number n: the root prefix followed by n in decimal.
QString runFolderPath(const QString &root, int n);

// Creates the next free numbered run folder under root ("<root>/<n>"),
// together with any missing parents. A number that exists is passed over;
// any other failure ends the search, reported through error.
QString createRunFolder(const QString &root, QString *error);

// Numbered page files of one run folder. Remembers, per extension, the last
// number taken, so a long run does not test every lower number again. A page
// is written into a temporary file of the folder as it arrives, and moved
// onto its number once whole, so a page cut short never bears a number.
class PageFileNamer
{
public:
    // Takes the next free number now by creating its file, empty, and
    // returns its path; empty when no file could be created. Links screened
    // at once take their numbers as they start, so they are numbered in link
    // order whichever ends first.
    QString reserve(const QString &runFolder, const QByteArray &extension);
    // A whole page written at once as the next free "<n><extension>": its
    // path, or empty when no file could be made.
    QString save(const QString &runFolder, const QByteArray &extension, const QByteArray &page);

    // A new file of the run folder under a name of its own, created where
    // nothing was, open for writing; null when none could be created.
    static std::unique_ptr<QFile> createTemporary(const QString &runFolder);
    // Moves a whole page's closed temporary onto path, whatever is at that
    // name: a link there is replaced, never written through. On failure the
    // temporary is removed and false returned.
    static bool place(const QString &temporary, const QString &path);

private:
    QString m_folder;
    QHash<QByteArray, int> m_lastTaken;
};

// The run folder's own files are plain names: no folder part, nothing that
// climbs out, nothing absolute.
bool isPlainFileName(const QString &name);
// A page is a plain file: a link would read elsewhere, a pipe wait for ever.
bool isSavedPageFile(const QFileInfo &info);
