#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
namespace Ui {
class TfrmAbout;
}

// The about box, laid out in TfrmAbout.ui: who made the program and how to
// reach them.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *parent = nullptr);
    ~TfrmAbout() override;

    static QString makerEmail();
    static QString makerSite();

    void lbEmailClick();
    void lbSiteClick();

    // The form's controls, by the names the rest of the program knows them by.
    QLabel *ProgramIcon = nullptr;
    QLabel *lbName = nullptr;
    QLabel *lbEmail = nullptr;
    QLabel *lbSite = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::unique_ptr<Ui::TfrmAbout> m_ui;
};

extern TfrmAbout *frmAbout;
