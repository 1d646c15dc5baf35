#pragma once

#include <QString>

class QWidget;

// The save dialog of the exports and the open dialog of saved pages. Tests
// set the next answer instead of facing a dialog.
class FileDialog
{
public:
    // Asks for the name of a file to write; empty when the user cancelled.
    // A name typed without an extension receives defaultSuffix; an existing
    // file is replaced only after the user agreed; a name in a folder that
    // does not exist is refused with a message, and the dialog asks again.
    static QString saveFileName(QWidget *parent, const QString &title, const QString &startName,
                                const QString &defaultSuffix);

    // Asks for an existing file to read; empty when the user cancelled.
    static QString openFileName(QWidget *parent, const QString &title);
    // Asks for an existing folder; empty when the user cancelled.
    static QString existingFolder(QWidget *parent, const QString &title, const QString &start);

    // The next dialog is not shown and answers this name ("" for Cancel).
    // Answers queue up, one for each time the dialog would be shown.
    static void setNextFileName(const QString &name);
};
