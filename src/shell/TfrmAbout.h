#pragma once

#include <QDialog>
#include <memory>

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::unique_ptr<Ui::TfrmAbout> m_ui;
};
