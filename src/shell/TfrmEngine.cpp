#include "shell/TfrmEngine.h"

#include "engines/UserEngines.h"
#include "platform/TextCodec.h"
#include "results/PrintableText.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/WidgetLook.h"
#include "ui_TfrmEngine.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr QLatin1StringView noPageText("Fetch the engine's page or load a saved one.");

// The pane reads a page for this long at a time before it lets the window
// handle what came meanwhile.
constexpr int readSliceMilliseconds = 20;

// Each dialog's requests carry their own tag, so stopping one stops no other.
quint64 nextTag()
{
    static quint64 last = 0;
    return ++last;
}

// Up to maxShownItems of items, each as printable text cut to maxShownBytes,
// and the title above them, e.g. "2400 links, the first 1000 shown".
void showItems(QListWidget *list, QLabel *title, const QByteArrayList &items, const char *one,
               const char *many)
{
    const qsizetype shown = qMin<qsizetype>(items.size(), TfrmEngine::maxShownItems);
    QStringList texts;
    texts.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const QByteArray &item = items.at(i);
        QString text = textFromBytes(printableText(item.left(TfrmEngine::maxShownBytes)));
        if (item.size() > TfrmEngine::maxShownBytes)
            text += QStringLiteral("…");
        texts.append(text);
    }
    list->clear();
    list->addItems(texts);
    QString heading = QStringLiteral("%1 %2")
                          .arg(items.size())
                          .arg(QLatin1String(items.size() == 1 ? one : many));
    if (shown < items.size())
        heading += QStringLiteral(", the first %1 shown").arg(shown);
    title->setText(heading);
}

} // namespace

TfrmEngine::TfrmEngine(HttpClient &client, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfrmEngine>()), m_client(client), m_tag(nextTag())
{
    useWindowFont(this);
    m_ui->setupUi(this);
    m_ui->trySplitter->setStretchFactor(0, 3);
    m_ui->trySplitter->setStretchFactor(1, 1);
    resize(640, 520);

    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(maxFetchMilliseconds);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_outOfTime = true;
        m_client.abort(m_tag);
    });
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(100);
    connect(m_refresh, &QTimer::timeout, this, &TfrmEngine::refreshTrial);
    m_readOn = new QTimer(this);
    m_readOn->setSingleShot(true);
    m_readOn->setInterval(0);
    connect(m_readOn, &QTimer::timeout, this, &TfrmEngine::readOn);

    // Every field that changes what the patterns read, or the query URL that
    // relative links resolve against.
    for (QLineEdit *edit :
         {m_ui->edQueryPrefix, m_ui->edCountKey, m_ui->edResultCount, m_ui->edLinkPattern,
          m_ui->edTotalPattern, m_ui->edLinkParameter, m_ui->edSample})
        connect(edit, &QLineEdit::textChanged, this, &TfrmEngine::scheduleRefresh);
    connect(m_ui->cbRelativeLinks, &QCheckBox::toggled, this, &TfrmEngine::scheduleRefresh);

    connect(m_ui->btnFetch, &QPushButton::clicked, this, &TfrmEngine::btnFetchClick);
    connect(m_ui->btnLoadFile, &QPushButton::clicked, this, &TfrmEngine::btnLoadFileClick);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &TfrmEngine::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &TfrmEngine::reject);
}

TfrmEngine::~TfrmEngine()
{
    stopFetch();
    // A stopped fetch ends on the client's next pass, which the client may
    // not live to see when the window goes with this dialog; left waiting,
    // the fetch's coroutine would never be freed. It ends here instead, and
    // finds itself stopped.
    m_client.abortAtOnce(m_tag);
}

void TfrmEngine::setEngine(const EngineRow &engine)
{
    m_ui->edName->setText(textFromBytes(engine.name));
    m_ui->edQueryPrefix->setText(textFromBytes(engine.queryPrefix));
    m_ui->edCountKey->setText(textFromBytes(engine.countKey));
    m_ui->edResultCount->setText(textFromBytes(engine.resultCount));
    m_ui->edMaximumCount->setText(textFromBytes(engine.maximumCount));
    m_ui->edLinkPattern->setText(textFromBytes(engine.linkPattern));
    m_ui->edTotalPattern->setText(textFromBytes(engine.totalPattern));
    m_ui->edLinkParameter->setText(textFromBytes(engine.linkParameter));
    m_ui->cbRelativeLinks->setChecked(engine.relativeLinks);
    m_ui->cbTicked->setChecked(engine.ticked);
}

EngineRow TfrmEngine::engine() const
{
    EngineRow engine;
    engine.name = bytesFromText(m_ui->edName->text());
    engine.queryPrefix = bytesFromText(m_ui->edQueryPrefix->text());
    engine.countKey = bytesFromText(m_ui->edCountKey->text());
    engine.resultCount = bytesFromText(m_ui->edResultCount->text());
    engine.maximumCount = bytesFromText(m_ui->edMaximumCount->text());
    engine.linkPattern = bytesFromText(m_ui->edLinkPattern->text());
    engine.totalPattern = bytesFromText(m_ui->edTotalPattern->text());
    engine.linkParameter = bytesFromText(m_ui->edLinkParameter->text());
    engine.relativeLinks = m_ui->cbRelativeLinks->isChecked();
    engine.ticked = m_ui->cbTicked->isChecked();
    return engine;
}

void TfrmEngine::setSearchString(const QByteArray &searchString)
{
    m_ui->edSample->setText(textFromBytes(searchString));
}

void TfrmEngine::accept()
{
    const EngineRow kept = engine();
    const QString problem = userEngineProblem(kept, m_others);
    if (!problem.isEmpty()) {
        MessageBox::information(this,
                                QStringLiteral("The engine cannot be kept: %1.").arg(problem));
        return;
    }
    if (m_keep) {
        const QString error = m_keep(kept);
        if (!error.isEmpty()) {
            MessageBox::information(this, error);
            return;
        }
    }
    QDialog::accept();
}

void TfrmEngine::done(int result)
{
    stopFetch();
    QDialog::done(result);
}

void TfrmEngine::btnFetchClick()
{
    // Fetch again: the page in flight gives way to a fresh one.
    stopFetch();
    const EngineRow asked = engine();
    HttpOptions options = m_options;
    options.maxBodySize = qMin(options.maxBodySize, PatternTrial::maxPage);
    HttpRequest request{
        HttpMethod::Get,
        BuildQueryUrl(asked, bytesFromText(m_ui->edSample->text()), asked.resultCount),
        std::move(options), m_tag};
    m_fetch = fetch(std::move(request));
}

QCoro::Task<void> TfrmEngine::fetch(HttpRequest request)
{
    const QPointer<TfrmEngine> self(this);
    const quint64 number = ++m_fetchNumber;
    HttpClient &client = m_client;
    const HttpOptions options = request.options;
    m_fetching = true;
    m_outOfTime = false;
    m_deadline->start();
    m_ui->lbTryStatus->setText(
        QStringLiteral("Fetching %1 …").arg(textFromBytes(printableText(request.url))));
    QElapsedTimer timer;
    timer.start();
    const HttpResponse response = co_await client.send(std::move(request));
    // The dialog may be gone, or the fetch stopped, by now.
    if (!self || number != m_fetchNumber)
        co_return;
    m_deadline->stop();
    m_fetching = false;
    m_trial.setAnswer(response, timer.elapsed(), options, m_outOfTime);
    refreshTrial();
}

void TfrmEngine::stopFetch()
{
    if (!m_fetching)
        return;
    ++m_fetchNumber;
    m_fetching = false;
    m_deadline->stop();
    m_client.abort(m_tag);
    m_ui->lbTryStatus->setText(QStringLiteral("Fetch stopped."));
}

void TfrmEngine::btnLoadFileClick()
{
    const QString path = FileDialog::openFileName(this, QStringLiteral("Load a saved page"));
    if (path.isEmpty())
        return;
    stopFetch();
    const QString error = m_trial.readFile(path);
    if (!error.isEmpty())
        MessageBox::information(this, QStringLiteral("Cannot read %1: %2").arg(path, error));
    refreshTrial();
}

void TfrmEngine::scheduleRefresh()
{
    // What is being read is for fields that have changed since.
    m_reader.reset();
    m_readOn->stop();
    if (m_trial.hasPage())
        m_refresh->start();
}

void TfrmEngine::refreshTrial()
{
    m_refresh->stop();
    m_readOn->stop();
    m_reader.reset();
    if (!m_trial.hasPage()) {
        m_ui->lwLinks->clear();
        m_ui->lwTotals->clear();
        m_ui->lbLinksFound->setText(QStringLiteral("Links"));
        m_ui->lbTotalsFound->setText(QStringLiteral("Totals"));
        m_ui->lbTryStatus->setText(noPageText);
        m_ui->lbTryStatus->setToolTip(QString());
        return;
    }
    m_reader.emplace(m_trial.page(), engine(), bytesFromText(m_ui->edSample->text()));
    readOn();
    // A large page: the lists keep what they show until the reading is whole.
    if (m_reader)
        m_ui->lbTryStatus->setText(QStringLiteral("Reading the page …"));
}

void TfrmEngine::readOn()
{
    if (!m_reader)
        return;
    if (!m_reader->advance(QDeadlineTimer(readSliceMilliseconds))) {
        m_readOn->start();
        return;
    }
    const TrialReading reading = m_reader->reading();
    m_reader.reset();
    showItems(m_ui->lwLinks, m_ui->lbLinksFound, reading.links, "link", "links");
    showItems(m_ui->lwTotals, m_ui->lbTotalsFound, reading.totals, "total", "totals");
    const QString status = textFromBytes(printableText(m_trial.status(reading.links.size())));
    m_ui->lbTryStatus->setText(status);
    m_ui->lbTryStatus->setToolTip(plainToolTip(status));
}
