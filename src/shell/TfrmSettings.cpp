#include "shell/TfrmSettings.h"

#include "shell/WidgetLook.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSettings *frmSettings = nullptr;

namespace {

constexpr int wideEdit = 230;
constexpr int narrowEdit = 60;

QLineEdit *addField(QGridLayout *grid, const QString &caption, const QString &name, int width)
{
    QWidget *panel = grid->parentWidget();
    auto *label = new QLabel(caption, panel);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *edit = new QLineEdit(panel);
    edit->setObjectName(name);
    edit->setFrame(false);
    edit->setAutoFillBackground(true);
    edit->setFixedWidth(width);
    label->setBuddy(edit);
    // Each row holds a label and an edit.
    const int row = grid->count() / 2;
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1, Qt::AlignLeft);
    return edit;
}

QGridLayout *fieldGrid(QVBoxLayout *panelLayout)
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    panelLayout->addLayout(grid);
    return grid;
}

QVBoxLayout *panelLayout(QFrame *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    return layout;
}

} // namespace

TfrmSettings::TfrmSettings(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    useWindowFont(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    // Sized by its contents, and not by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Proxy settings: the switch sits in the right half of the header.
    QFrame *proxyPanel = sunkenPanel(this);
    QVBoxLayout *proxyLayout = panelLayout(proxyPanel);
    auto *proxyHeader = new QWidget(proxyPanel);
    paintSky(proxyHeader);
    auto *proxyHeaderLayout = new QHBoxLayout(proxyHeader);
    proxyHeaderLayout->setContentsMargins(3, 1, 3, 1);
    auto *proxyTitle = new QLabel(QStringLiteral("Proxy settings"), proxyHeader);
    makeBold(proxyTitle);
    cbUseProxy = new QCheckBox(QStringLiteral("Use proxy"), proxyHeader);
    cbUseProxy->setObjectName(QStringLiteral("cbUseProxy"));
    makeBold(cbUseProxy);
    proxyHeaderLayout->addWidget(proxyTitle, 1);
    proxyHeaderLayout->addWidget(cbUseProxy, 1);
    proxyLayout->addWidget(proxyHeader);
    QGridLayout *proxyGrid = fieldGrid(proxyLayout);
    edProxy = addField(proxyGrid, QStringLiteral("IP address or hostname"),
                       QStringLiteral("edProxy"), wideEdit);
    edProxyPort =
        addField(proxyGrid, QStringLiteral("Port"), QStringLiteral("edProxyPort"), narrowEdit + 20);
    layout->addWidget(proxyPanel);

    QFrame *programPanel = sunkenPanel(this);
    QVBoxLayout *programLayout = panelLayout(programPanel);
    programLayout->addWidget(
        skyLabel(QStringLiteral("Programm settings"), programPanel, true, Qt::AlignCenter));
    QGridLayout *programGrid = fieldGrid(programLayout);
    edUserAget =
        addField(programGrid, QStringLiteral("User agent"), QStringLiteral("edUserAget"), wideEdit);
    edLocalMail = addField(programGrid, QStringLiteral("Local mail address"),
                           QStringLiteral("edLocalMail"), wideEdit);
    edReferer = addField(programGrid, QStringLiteral("Defaul referer"), QStringLiteral("edReferer"),
                         wideEdit);
    layout->addWidget(programPanel);

    QFrame *miscPanel = sunkenPanel(this);
    QVBoxLayout *miscLayout = panelLayout(miscPanel);
    miscLayout->addWidget(
        skyLabel(QStringLiteral("Misc. parameters"), miscPanel, true, Qt::AlignCenter));
    QGridLayout *miscGrid = fieldGrid(miscLayout);
    edYellow = addField(miscGrid, QStringLiteral("Yellow color position"),
                        QStringLiteral("edYellow"), narrowEdit);
    edMaxRedirections = addField(miscGrid, QStringLiteral("Maximum redirections"),
                                 QStringLiteral("edMaxRedirections"), narrowEdit);
    edRootDir = addField(miscGrid, QStringLiteral("Root save directory"),
                         QStringLiteral("edRootDir"), wideEdit);
    layout->addWidget(miscPanel);

    // The label columns of the three panels line up.
    int labelWidth = 0;
    for (QGridLayout *grid : {proxyGrid, programGrid, miscGrid})
        for (int row = 0; row < grid->rowCount(); ++row)
            if (QLayoutItem *label = grid->itemAtPosition(row, 0))
                labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QGridLayout *grid : {proxyGrid, programGrid, miscGrid})
        grid->setColumnMinimumWidth(0, labelWidth);

    auto *buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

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
}
