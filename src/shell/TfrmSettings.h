#pragma once

#include "platform/Settings.h"

#include <QDialog>
#include <memory>

class LiveSettings;
namespace Ui {
class TfrmSettings;
}

// The settings dialog, laid out in TfrmSettings.ui. Each showing starts from
// a copy of the live settings; Ok writes the edited copy back, Cancel leaves
// the live settings as they were.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(LiveSettings &settings, QWidget *parent = nullptr);
    ~TfrmSettings() override;

    // The settings as the controls hold them.
    Settings values() const;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showValues(const Settings &values);
    // Ok is offered only for values the program can use: a charset it knows,
    // and while the proxy is on, a host and port it can reach. The proxy's
    // problem is said below its fields.
    void checkValues();

    const std::unique_ptr<Ui::TfrmSettings> m_ui;
    LiveSettings &m_settings;
    class QLabel *m_proxyProblem = nullptr;
};
