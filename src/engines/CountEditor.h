#pragma once

#include <QByteArray>

struct EngineRow;

// Title of the dialog that edits an engine's result count.
inline QByteArray countEditorTitle()
{
    return QByteArrayLiteral("Enter maximum link count");
}

// The dialog's prompt, e.g. "Page count for Google (1-100)".
QByteArray countEditorPrompt(const EngineRow &row);

// The result count to store for the text the user entered: a whole number
// (10 when it is none), raised to 0 when negative, and replaced by the
// maximum's own text when it exceeds the maximum read as a number.
QByteArray editedResultCount(const QByteArray &entered, const QByteArray &maximumCount);
