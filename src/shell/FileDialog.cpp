#include "shell/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <optional>

namespace {

std::optional<QString> &nextFileName()
{
    static std::optional<QString> name;
    return name;
}

} // namespace

QString FileDialog::saveFileName(QWidget *parent, const QString &title, const QString &startName,
                                 const QString &defaultSuffix)
{
    if (nextFileName()) {
        QString name = *nextFileName();
        nextFileName().reset();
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

void FileDialog::setNextFileName(const QString &name)
{
    nextFileName() = name;
}
