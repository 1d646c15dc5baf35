#pragma once

#include "results/ResultRow.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The rows' links, each followed by CR LF, in the order given. Control bytes
// in a link are percent-encoded, so every row is one line.
QByteArray textExport(const QList<ResultRow> &rows);

// An HTML page titled after the search string with one line per row: the
// caption, then the link as both target and text of a hyperlink when it is an
// http or https link, else as text alone. Every text is escaped and the target
// quoted, so no row or search string can change the markup.
QByteArray htmlExport(const QByteArray &searchString, const QList<ResultRow> &rows);

// Bytes with &, <, >, " and ' replaced by their character references.
QByteArray escapeHtml(const QByteArray &text);

// Creates or replaces the file at path with bytes; false when that failed,
// with the reason in error when one is given.
bool writeExportFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
