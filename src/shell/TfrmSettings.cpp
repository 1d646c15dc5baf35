#include "shell/TfrmSettings.h"

#include "shell/WidgetLook.h"
#include "ui_TfrmSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

TfrmSettings *frmSettings = nullptr;

TfrmSettings::TfrmSettings(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TfrmSettings>())
{
    useWindowFont(this);
    m_ui->setupUi(this);

    cbUseProxy = m_ui->cbUseProxy;
    edProxy = m_ui->edProxy;
    edProxyPort = m_ui->edProxyPort;
    edUserAget = m_ui->edUserAget;
    edLocalMail = m_ui->edLocalMail;
    edReferer = m_ui->edReferer;
    edYellow = m_ui->edYellow;
    edMaxRedirections = m_ui->edMaxRedirections;
    edRootDir = m_ui->edRootDir;
    seConnections = m_ui->seConnections;
    btnOk = m_ui->btnOk;
    btnCancel = m_ui->btnCancel;

    // The switch sits in the right half of the proxy header.
    paintSky(m_ui->proxyHeader);
    paintSkyTitle(m_ui->programTitle);
    paintSkyTitle(m_ui->miscTitle);

    // The label columns of the three panels line up.
    const std::initializer_list<QGridLayout *> grids{m_ui->proxyGrid, m_ui->programGrid,
                                                     m_ui->miscGrid};
    int labelWidth = 0;
    for (QGridLayout *grid : grids)
        for (int row = 0; row < grid->rowCount(); ++row)
            if (QLayoutItem *label = grid->itemAtPosition(row, 0))
                labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QGridLayout *grid : grids)
        grid->setColumnMinimumWidth(0, labelWidth);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSettings::~TfrmSettings() = default;

Settings TfrmSettings::values() const
{
    Settings values;
    values.UseProxy = cbUseProxy->isChecked();
    values.Proxy = edProxy->text();
    values.ProxyPort = edProxyPort->text();
    values.LocalMail = edLocalMail->text();
    values.MaxRedir = edMaxRedirections->text();
    values.Referer = edReferer->text();
    values.UserAgent = edUserAget->text();
    values.Yellow = edYellow->text();
    values.RootDir = edRootDir->text();
    values.Connections = seConnections->value();
    return values;
}

void TfrmSettings::setValues(const Settings &values)
{
    cbUseProxy->setChecked(values.UseProxy);
    edProxy->setText(values.Proxy);
    edProxyPort->setText(values.ProxyPort);
    edLocalMail->setText(values.LocalMail);
    edMaxRedirections->setText(values.MaxRedir);
    edReferer->setText(values.Referer);
    edUserAget->setText(values.UserAgent);
    edYellow->setText(values.Yellow);
    edRootDir->setText(values.RootDir);
    seConnections->setValue(values.Connections);
}
