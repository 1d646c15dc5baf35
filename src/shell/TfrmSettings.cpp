/*
 * Implements the settings dialog. The constructor sets control ranges, charset choices, the
 * proxy-problem label and aligned label columns, then loads the live settings. Each program-driven
 * showing reloads them, and values() reads the controls back into a Settings. accept writes that
 * Settings to LiveSettings only while Ok is enabled. checkValues runs on every change to the
 * charset text, proxy host, port or proxy switch, and it alone decides whether Ok is offered and
 * whether a proxy problem is shown.
 */
#include "shell/TfrmSettings.h"

#include "platform/LiveSettings.h"
#include "platform/PageCharset.h"
#include "platform/TextCodec.h"
#include "platform/WholeNumber.h"
#include "shell/WidgetLook.h"
#include "ui_TfrmSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <algorithm>

namespace {

// What keeps a proxy from being reached, in words; empty when nothing does.
// A port that is no number at all counts as the default port.
QString proxyProblem(const QString &host, const QString &port)
{
    // An empty host is not digits only, so it passes this check; "8080" as a host is refused.
    const bool digitsOnly = !host.isEmpty() && std::all_of(host.cbegin(), host.cend(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    if (digitsOnly)
        return QStringLiteral("The proxy host cannot be a number alone: give a host name or an "
                              "address such as 127.0.0.1.");
    // Checks run in order and the first problem found is the one reported.
    if (std::any_of(host.cbegin(), host.cend(), [](QChar c) { return c.isSpace(); }))
        return QStringLiteral("The proxy host cannot hold blanks.");
    // A port that reads as no number, such as "" or "abc", passes; "0" and "70000" are refused,
    // and "8080" passes.
    const std::optional<qint32> number = readWholeNumber(bytesFromText(port));
    if (number && (*number < 1 || *number > 65535))
        return QStringLiteral("The proxy port must be from 1 to 65535.");
    return {};
}

} // namespace

TfrmSettings::TfrmSettings(LiveSettings &settings, QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TfrmSettings>()), m_settings(settings)
{
    useWindowFont(this);
    m_ui->setupUi(this);
    // The spin boxes clamp both stored and typed values to these bounds.
    m_ui->seConnections->setRange(minConnections, maxConnections);
    m_ui->seConnectionsPerHost->setRange(minConnectionsPerHost, maxConnectionsPerHost);
    // These are offered labels only; any other text in the box is judged by checkValues through
    // charsetForLabel.
    m_ui->cbFallbackCharset->addItems(
        {QStringLiteral("windows-1252"), QStringLiteral("windows-1250"),
         QStringLiteral("windows-1251"), QStringLiteral("KOI8-R"), QStringLiteral("ISO-8859-2"),
         QStringLiteral("Shift_JIS"), QStringLiteral("EUC-JP"), QStringLiteral("GB18030"),
         QStringLiteral("Big5"), QStringLiteral("EUC-KR")});
    // A label that names no charset cannot be kept, nor a proxy that cannot
    // be reached.
    connect(m_ui->cbFallbackCharset, &QComboBox::editTextChanged, this, &TfrmSettings::checkValues);
    connect(m_ui->edProxy, &QLineEdit::textChanged, this, &TfrmSettings::checkValues);
    connect(m_ui->edProxyPort, &QLineEdit::textChanged, this, &TfrmSettings::checkValues);
    connect(m_ui->cbUseProxy, &QCheckBox::toggled, this, &TfrmSettings::checkValues);
    // Hidden until a problem exists, then placed in a new last row of the proxy grid, spanning
    // every column.
    m_proxyProblem = new QLabel(this);
    m_proxyProblem->setObjectName(QStringLiteral("lbProxyProblem"));
    m_proxyProblem->setWordWrap(true);
    m_proxyProblem->setTextFormat(Qt::PlainText);
    m_proxyProblem->hide();
    m_ui->proxyGrid->addWidget(m_proxyProblem, m_ui->proxyGrid->rowCount(), 0, 1, -1);

    // The switch sits in the right half of the proxy header.
    paintSky(m_ui->proxyHeader);
    paintSkyTitle(m_ui->programTitle);
    paintSkyTitle(m_ui->miscTitle);

    // The label columns of the three panels line up.
    const std::initializer_list<QGridLayout *> grids{m_ui->proxyGrid, m_ui->programGrid,
                                                     m_ui->miscGrid};
    // The widest column-0 item across all three grids becomes each grid's minimum, e.g. labels of
    // 90, 120 and 100 pixels give all three a 120-pixel column.
    int labelWidth = 0;
    for (QGridLayout *grid : grids)
        for (int row = 0; row < grid->rowCount(); ++row)
            if (QLayoutItem *label = grid->itemAtPosition(row, 0))
                labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QGridLayout *grid : grids)
        grid->setColumnMinimumWidth(0, labelWidth);

    connect(m_ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The first values come from here; showEvent loads them again on later showings.
    showValues(m_settings.values());
}

TfrmSettings::~TfrmSettings() = default;

// Spontaneous shows come from the window system, such as a restore from the taskbar; only a show()
// from the program reloads, which discards edits left from a cancelled showing.
void TfrmSettings::showEvent(QShowEvent *event)
{
    // A window brought back from the taskbar keeps what the user typed.
    if (!event->spontaneous())
        showValues(m_settings.values());
    QDialog::showEvent(event);
}

void TfrmSettings::checkValues()
{
    // The label is matched as Latin-1 bytes; an empty result from charsetForLabel means the
    // charset is unknown.
    const bool charsetKnown =
        !charsetForLabel(m_ui->cbFallbackCharset->currentText().toLatin1()).isEmpty();
    // The proxy fields are judged only while the proxy is on; turning it off clears and hides the
    // message.
    const QString problem = m_ui->cbUseProxy->isChecked()
                                ? proxyProblem(m_ui->edProxy->text(), m_ui->edProxyPort->text())
                                : QString();
    m_proxyProblem->setText(problem);
    m_proxyProblem->setVisible(!problem.isEmpty());
    m_ui->btnOk->setEnabled(charsetKnown && problem.isEmpty());
}

// Enter on the default button also lands here, so a disabled Ok must not close the dialog.
void TfrmSettings::accept()
{
    // Enter presses Ok only while it is offered.
    if (!m_ui->btnOk->isEnabled())
        return;
    // The live settings are written before the dialog reports Accepted, so they are current when
    // the caller sees the result.
    m_settings.set(values());
    QDialog::accept();
}

Settings TfrmSettings::values() const
{
    Settings values;
    values.UseProxy = m_ui->cbUseProxy->isChecked();
    values.Proxy = m_ui->edProxy->text();
    values.ProxyPort = m_ui->edProxyPort->text();
    values.LocalMail = m_ui->edLocalMail->text();
    values.MaxRedir = m_ui->edMaxRedirections->text();
    values.Referer = m_ui->edReferer->text();
    values.UserAgent = m_ui->edUserAget->text();
    values.Yellow = m_ui->edYellow->text();
    values.RootDir = m_ui->edRootDir->text();
    values.Connections = m_ui->seConnections->value();
    values.ConnectionsPerHost = m_ui->seConnectionsPerHost->value();
    // Only the charset label is trimmed; the other texts are stored exactly as typed.
    values.FallbackCharset = m_ui->cbFallbackCharset->currentText().trimmed();
    values.OneRequest = m_ui->cbOneRequest->isChecked();
    return values;
}

// Setting a text that differs fires its textChanged, which reruns checkValues and updates Ok for
// the loaded values.
void TfrmSettings::showValues(const Settings &values)
{
    m_ui->cbUseProxy->setChecked(values.UseProxy);
    m_ui->edProxy->setText(values.Proxy);
    m_ui->edProxyPort->setText(values.ProxyPort);
    m_ui->edLocalMail->setText(values.LocalMail);
    m_ui->edMaxRedirections->setText(values.MaxRedir);
    m_ui->edReferer->setText(values.Referer);
    m_ui->edUserAget->setText(values.UserAgent);
    m_ui->edYellow->setText(values.Yellow);
    m_ui->edRootDir->setText(values.RootDir);
    m_ui->seConnections->setValue(values.Connections);
    m_ui->seConnectionsPerHost->setValue(values.ConnectionsPerHost);
    m_ui->cbFallbackCharset->setEditText(values.FallbackCharset);
    m_ui->cbOneRequest->setChecked(values.OneRequest);
}
