#pragma once

#include "platform/Settings.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
namespace Ui {
class TfrmSettings;
}

// The settings dialog, laid out in TfrmSettings.ui. Its controls hold the
// live settings all the time the program runs: every consumer reads them at
// the moment it needs a value, whether the dialog is on screen or not.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget *parent = nullptr);
    ~TfrmSettings() override;

    // The ten controls' contents, and filling them.
    Settings values() const;
    void setValues(const Settings &values);

    // The form's controls, by the names the rest of the program knows them by.
    QCheckBox *cbUseProxy = nullptr;
    QLineEdit *edProxy = nullptr;
    QLineEdit *edProxyPort = nullptr;
    QLineEdit *edUserAget = nullptr;
    QLineEdit *edLocalMail = nullptr;
    QLineEdit *edReferer = nullptr;
    QLineEdit *edYellow = nullptr;
    QLineEdit *edMaxRedirections = nullptr;
    QLineEdit *edRootDir = nullptr;
    QSpinBox *seConnections = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    const std::unique_ptr<Ui::TfrmSettings> m_ui;
};

extern TfrmSettings *frmSettings;
