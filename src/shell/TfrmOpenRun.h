#pragma once

#include "search/RunList.h"

#include <QDialog>

class QTreeWidget;

// The runs under the root save directory, newest first, one picked to be
// opened: when it started, what it searched and its folder. Enter and a
// double-click open the picked run; "Other folder…" ends the dialog with
// OtherFolder, for the folder picker.
class TfrmOpenRun : public QDialog
{
    Q_OBJECT

public:
    enum Result
    {
        OtherFolder = QDialog::Accepted + 1
    };

    TfrmOpenRun(const QString &root, QList<RunHeading> runs, QWidget *parent = nullptr);

    // The folder of the picked run, or empty.
    QString chosenFolder() const;

private:
    const QList<RunHeading> m_runs;
    QTreeWidget *m_list = nullptr;
};
