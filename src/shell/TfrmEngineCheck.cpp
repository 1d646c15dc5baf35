#include "shell/TfrmEngineCheck.h"

#include "platform/SecretStore.h"
#include "platform/TextCodec.h"
#include "search/EngineCheck.h"
#include "shell/WidgetLook.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column
{
    EngineColumn,
    ResultColumn,
    TotalsColumn,
    TimeColumn,
    ColumnCount
};

// The check's requests on a client of its own carry this tag.
constexpr quint64 checkTag = 1;

QString resultText(const EngineReportEntry &entry)
{
    if (!entry.answered())
        return textFromBytes(entry.reasonText());
    return entry.found == 1 ? QStringLiteral("1 link")
                            : QStringLiteral("%1 links").arg(entry.found);
}

} // namespace

TfrmEngineCheck::TfrmEngineCheck(std::shared_ptr<SecretStore> secrets, QWidget *parent)
    : QDialog(parent), m_secrets(std::move(secrets))
{
    setObjectName(QStringLiteral("frmEngineCheck"));
    setWindowTitle(QStringLiteral("Check engines"));
    useWindowFont(this);
    // Stopping the check stops no request of anything else.
    m_client = new HttpClient(this);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblEngineCheck"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Engine"), QStringLiteral("Result"),
                                        QStringLiteral("Totals"), QStringLiteral("Time")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(ResultColumn, QHeaderView::Stretch);
    for (int column : {EngineColumn, TotalsColumn, TimeColumn})
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbCheckStatus"));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("btnStopCheck"));
    m_stop->setDefault(true);
    connect(m_stop, &QPushButton::clicked, this, &TfrmEngineCheck::btnStopClick);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_stop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    resize(640, 320);
}

TfrmEngineCheck::~TfrmEngineCheck()
{
    // The check resumes here, finds its request aborted and ends before the
    // client goes; nothing more is reported to a window that may be going.
    m_reported = {};
    m_client->abortAtOnce(checkTag);
}

void TfrmEngineCheck::start(const QList<EngineRow> &engines, const QList<int> &listRows,
                            const HttpOptions &options, const QByteArray &fallbackCharset,
                            std::function<void(const EngineReportEntry &)> reported)
{
    m_listRows = listRows;
    m_fallback = fallbackCharset;
    m_reported = std::move(reported);
    m_table->setRowCount(int(engines.size()));
    for (int row = 0; row < engines.size(); ++row) {
        m_table->setItem(row, EngineColumn, new QTableWidgetItem(textFromBytes(engines[row].name)));
        for (int column = ResultColumn; column < ColumnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem);
    }
    m_checking = true;
    m_answered = 0;
    m_done = 0;
    m_stop->setText(QStringLiteral("Stop"));
    m_status->setText(QStringLiteral("Asking %1 engines for \"%2\"…")
                          .arg(engines.size())
                          .arg(QLatin1StringView(probe)));
    m_stop->setFocus();
    m_check = check(engines, options);
}

QCoro::Task<void> TfrmEngineCheck::check(QList<EngineRow> engines, HttpOptions options)
{
    const qsizetype asked = engines.size();
    try {
        co_await checkEngines(
            *m_client, *m_secrets, std::move(engines), probe.toByteArray(), options, m_fallback,
            [this](const EngineCheckResult &result) { showResult(result); }, checkTag);
    } catch (const std::exception &error) {
        finish(textFromBytes(error.what()));
        co_return;
    }
    finish(m_done < asked
               ? QStringLiteral("Stopped: %1 of %2 engines asked, %3 answered.")
                     .arg(m_done)
                     .arg(asked)
                     .arg(m_answered)
               : QStringLiteral("%1 engines asked, %2 answered.").arg(asked).arg(m_answered));
}

void TfrmEngineCheck::showResult(const EngineCheckResult &result)
{
    const EngineReportEntry &entry = result.entry;
    const int row = entry.row;
    if (row < 0 || row >= m_table->rowCount())
        return;
    ++m_done;
    if (entry.answered())
        ++m_answered;
    QTableWidgetItem *outcome = m_table->item(row, ResultColumn);
    outcome->setText(resultText(entry));
    if (!entry.answered())
        outcome->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    QStringList totals;
    for (const QByteArray &total : result.totals)
        totals.append(textFromBytes(total));
    m_table->item(row, TotalsColumn)->setText(totals.join(QStringLiteral(", ")));
    // An engine without its secret was not asked, so it took no time.
    if (entry.reading != EngineReportEntry::Reading::MissingSecret)
        m_table->item(row, TimeColumn)->setText(textFromBytes(secondsText(entry.milliseconds)));
    for (int column = 0; column < ColumnCount; ++column)
        m_table->item(row, column)
            ->setToolTip(textFromBytes(QByteArray(entry.line() + '\n' + entry.url)));

    if (m_reported && row < m_listRows.size()) {
        EngineReportEntry listed = entry;
        listed.row = m_listRows.at(row);
        m_reported(listed);
    }
}

void TfrmEngineCheck::finish(const QString &status)
{
    m_checking = false;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, ResultColumn)->text().isEmpty())
            m_table->item(row, ResultColumn)->setText(QStringLiteral("not asked"));
    }
    m_status->setText(status);
    m_stop->setText(QStringLiteral("Close"));
}

void TfrmEngineCheck::btnStopClick()
{
    if (m_checking)
        m_client->abort(checkTag);
    else
        reject();
}

void TfrmEngineCheck::done(int result)
{
    if (m_checking)
        m_client->abort(checkTag);
    QDialog::done(result);
}
