#pragma once

#include "results/ResultRow.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The rows' links in UTF-8, each followed by CR LF, in the order given.
// Control bytes and bytes of no UTF-8 character in a link are
// percent-encoded, so every row is one line.
QByteArray textExport(const QList<ResultRow> &rows);

// An HTML page in UTF-8, declared so, titled after the search string with
// one line per row: the
// caption, then the link as both target and text of a hyperlink when it is an
// http or https link, else as text alone. Every text is escaped and the target
// quoted, so no row or search string can change the markup. Bytes of no UTF-8
// character read as U+FFFD in texts and are percent-encoded in links.
QByteArray htmlExport(const QByteArray &searchString, const QList<ResultRow> &rows);

// Bytes with &, <, >, " and ' replaced by their character references.
QByteArray escapeHtml(const QByteArray &text);

// Creates or replaces the file at path with bytes; false when that failed,
// with the reason in error when one is given.
bool writeExportFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
