#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: who made the program and how to reach them.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    static QString makerEmail();
    static QString makerSite();

    void lbEmailClick();
    void lbSiteClick();

    QLabel *ProgramIcon = nullptr;
    QLabel *lbName = nullptr;
    QLabel *lbEmail = nullptr;
    QLabel *lbSite = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TfrmAbout *frmAbout;
