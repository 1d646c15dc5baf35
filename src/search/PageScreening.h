#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class QFile;

// The pieces of the per-link step that need no network.

// The size text of a header: the Content-Length value as sent, or "Unknown"
// when the field is missing or holds "0".
QByteArray sizeTextFromHeader(const QByteArray &header);

struct SizeLimits
{
    bool unknownSize = true;
    bool minChecked = false;
    QByteArray minKb;
    bool maxChecked = false;
    QByteArray maxKb;
};

// Whether a page of this size text is downloaded under these limits. Both
// limits are strict and in whole kilobytes.
bool shouldDownload(const QByteArray &sizeText, const SizeLimits &limits);

// The largest body a download may bring under these limits: with the maximum
// ticked, one byte short of its kilobytes, since the limit is strict;
// otherwise -1, no limit of its own.
qint64 maxPageBytes(const SizeLimits &limits);

// Why a row has no page, in a few words, for a failed request.
QByteArray failureReason(HttpError error, qint64 bodyCap);

// The extension a page from this link is saved with, dot included: ".htm"
// when forced, else the link's own when it is plain (letters and digits, at
// most ten) and not one that runs or installs when opened, empty when the link
// has none, and ".htm" for anything else, so that nothing from a link can
// reach the file name beyond its extension and no saved page is a program.
QByteArray savedPageExtension(const QByteArray &link, bool forceHtml);

// Numbered page files of one run folder. Remembers, per extension, the last
// number taken, so a long run does not test every lower number again.
class PageFileNamer
{
public:
    // Writes page into the run folder as the next free "<n><extension>" and
    // returns its path; empty when no file could be created.
    QString save(const QString &runFolder, const QByteArray &extension, const QByteArray &page);

    // Takes the next free number now by creating its file, empty and kept
    // open for fill(); null when no file could be created. Links screened at
    // once take their numbers as they start, so they are numbered in link
    // order whichever ends first.
    std::unique_ptr<QFile> reserve(const QString &runFolder, const QByteArray &extension);
    // Writes page into a reserved file and returns its path; a file that
    // cannot be written is removed, and the path is empty.
    static QString fill(QFile &file, const QByteArray &page);

private:
    QString m_folder;
    QHash<QByteArray, int> m_lastTaken;
};

// Creates the next free numbered run folder under root ("<root>/<n>"),
// together with any missing parents. A number that exists is passed over;
// any other failure ends the search, reported through error.
QString createRunFolder(const QString &root, QString *error);
