#pragma once

#include <QDialog>

class QTextBrowser;

// The program's own help: its README, kept in the program's resources, with
// the pictures it shows. Links to the web go to the browser.
class TfrmHelp : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmHelp(QWidget *parent = nullptr);

    // Where the README lies in the resources.
    static QString readmeSource();

private:
    void followLink(const QUrl &link);

    QTextBrowser *m_text = nullptr;
};
