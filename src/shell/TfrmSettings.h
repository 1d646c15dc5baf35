#pragma once

#include "platform/Settings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The settings dialog. Its controls hold the live settings all the time the
// program runs: every consumer reads them at the moment it needs a value,
// whether the dialog is on screen or not.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget *parent = nullptr);

    // The nine controls' contents, and filling them.
    Settings values() const;
    void setValues(const Settings &values);

    QCheckBox *cbUseProxy = nullptr;
    QLineEdit *edProxy = nullptr;
    QLineEdit *edProxyPort = nullptr;
    QLineEdit *edUserAget = nullptr;
    QLineEdit *edLocalMail = nullptr;
    QLineEdit *edReferer = nullptr;
    QLineEdit *edYellow = nullptr;
    QLineEdit *edMaxRedirections = nullptr;
    QLineEdit *edRootDir = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

extern TfrmSettings *frmSettings;
