#pragma once

#include "search/RunManifest.h"

#include <QByteArray>
#include <QString>

// The manifest as a file of its run folder, and the saved pages it names.

// A saved page beyond this size is scored on its first bytes only, as the
// client caps a body.
inline constexpr qint64 maxSavedPageBytes = 64 * 1024 * 1024;

// "<runFolder>/run.json".
QString manifestPath(const QString &runFolder);

// Reads the manifest of a run folder; the problem, or empty. A row whose
// saved file is a link, not a plain file or larger than maxSavedPageBytes
// keeps no saved path.
QString readManifest(const QString &runFolder, RunManifest *manifest);
// Replaces the manifest at once: a reader sees the old one or the new one.
QString writeManifest(const QString &runFolder, const RunManifest &manifest);

// The saved page of a row, at most maxBytes and maxSavedPageBytes of it;
// empty when the row has none or it cannot be read. A link in the run folder
// is not followed.
QByteArray readSavedPage(const QString &path, qint64 maxBytes = maxSavedPageBytes);
