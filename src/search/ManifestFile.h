#pragma once

#include "search/RunManifest.h"

#include <QByteArray>
#include <QString>

// The manifest as a file of its run folder, and the saved pages it names.

// No saved page is larger: the client caps a body at this size.
inline constexpr qint64 maxSavedPageBytes = 64 * 1024 * 1024;

// "<runFolder>/run.json".
QString manifestPath(const QString &runFolder);
// "<runFolder>/run.journal", beside the manifest of a run that goes on.
QString journalPath(const QString &runFolder);

// What a read does with rows whose saved files are no pages: Screened
// passes them through screenSavedPages, for showing and opening; AsNamed
// keeps every name, for a manifest that is written back.
enum class SavedPages
{
    Screened,
    AsNamed,
};

// Reads the manifest of a run folder; the problem, or empty. A link or
// anything but a plain file at run.json is refused. A manifest that names a
// journal is read with it, the journal bounded like the manifest and refused
// the same way; a last line cut short, or damaged, is the end of a write a
// kill broke off and is left out. What is read names no journal.
QString readManifest(const QString &runFolder, RunManifest *manifest,
                     SavedPages pages = SavedPages::Screened);
// Leaves no saved path to a row whose saved file is, at that moment, a link,
// not a plain file or larger than maxSavedPageBytes. A missing file keeps
// its name: the preview and the desktop say so themselves.
void screenSavedPages(QList<ResultRow> &rows);

// Replaces the manifest at once: a reader sees the old one or the new one,
// and a link at its name is replaced, never written through. A manifest that
// names no journal holds everything: a journal beside it is removed after.
QString writeManifest(const QString &runFolder, const RunManifest &manifest);

// The manifest of runFolder with `after` in place of its row that reads as
// `before` (the same link and engine, then the same saved page, else the
// same value and transfer), placed as the results list places a row whose
// value changed: below every other row of its new value. A manifest without
// such a row gets `after` as a new row. Other rows keep their saved names,
// readable or not. The problem, or empty.
QString replaceManifestRow(const QString &runFolder, const ResultRow &before,
                           const ResultRow &after);

// The journal a running run appends to.
class JournalFile
{
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    // Puts a journal of only its first line at the name, at once and never
    // through a link, and opens it for appending; the problem, or empty.
    QString start(const QString &runFolder, const QByteArray &mark);
    // The lines in one write, on disk before it returns. After a failure the
    // journal may end in part of them: start it anew.
    QString append(const QByteArray &lines);
    bool isOpen() const { return m_descriptor >= 0; }
    qint64 size() const { return m_size; }
    void close();

private:
    int m_descriptor = -1;
    qint64 m_size = 0;
};
