#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The runs under a root save directory, as a list to pick one from.

// What the list shows of one run folder: when the run started and what it
// searched, or, when its manifest does not read, only its number.
struct RunHeading
{
    QString folder;
    int number = 0;
    bool readable = false;
    QDateTime started; // invalid when the manifest tells none
    QByteArray searchString;
};

// Folders beyond this many, the lowest numbers, are not listed.
inline constexpr int maxListedRuns = 500;

// Reads the start and the search string of a run folder's manifest, and
// nothing of its rows or engines; the problem, or empty. The manifest is
// refused as a whole read would refuse it: a link, no plain file, too large,
// another format or version.
QString readRunHeading(const QString &runFolder, RunHeading *heading);

// The numbered run folders of root, newest first: by the start their
// manifests tell, the folders whose manifests do not read after them by
// number.
QList<RunHeading> listRuns(const QString &root, int most = maxListedRuns);
