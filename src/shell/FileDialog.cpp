/*
 * Asks the user for a file name to save, a file to open or a folder. Each first takes the next
 * answer from one static queue that tests fill, so queued answers are used in call order by
 * whichever dialog comes next. Only saveFileName checks the answer: it loops, showing a message
 * and asking again, until the name's folder exists or the answer is empty.
 */
#include "shell/FileDialog.h"

#include "shell/MessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

namespace {

QQueue<QString> &nextFileNames()
{
    static QQueue<QString> names;
    return names;
}

// One showing of the dialog, or the next answer a test has queued.
QString ask(QWidget *parent, const QString &title, const QString &startName,
            const QString &defaultSuffix)
{
    if (!nextFileNames().isEmpty()) {
        QString name = nextFileNames().dequeue();
        // A queued "report" with suffix "csv" becomes "report.csv"; an empty answer stays empty
        // and means Cancel.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + defaultSuffix;
        return name;
    }
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!startName.isEmpty())
        dialog.selectFile(startName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileDialog::saveFileName(QWidget *parent, const QString &title, const QString &startName,
                                 const QString &defaultSuffix)
{
    QString name = startName;
    for (;;) {
        // The refused name is passed back as the start name, so the dialog reopens on it.
        name = ask(parent, title, name, defaultSuffix);
        if (name.isEmpty())
            return {};
        // Only a name in a folder that exists is taken; the user is told,
        // and asked again.
        const QString folder = QFileInfo(name).absolutePath();
        // A relative name's folder is taken from the working directory.
        if (QFileInfo(folder).isDir())
            return name;
        MessageBox::information(
            parent,
            QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder)));
    }
}

namespace {

// The one file or folder the user chose; empty when they cancelled.
QString chosen(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileDialog::openFileName(QWidget *parent, const QString &title)
{
    // Queued answers come back as they are, with no suffix added and no existence check.
    if (!nextFileNames().isEmpty())
        return nextFileNames().dequeue();
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen(dialog);
}

QString FileDialog::existingFolder(QWidget *parent, const QString &title, const QString &start)
{
    if (!nextFileNames().isEmpty())
        return nextFileNames().dequeue();
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosen(dialog);
}

void FileDialog::setNextFileName(const QString &name)
{
    nextFileNames().enqueue(name);
}
