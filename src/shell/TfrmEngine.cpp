#include "shell/TfrmEngine.h"

#include "engines/EngineQuery.h"
#include "engines/UserEngines.h"
#include "platform/TextCodec.h"
#include "results/PrintableText.h"
#include "search/EngineAsking.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/WidgetLook.h"
#include "ui_TfrmEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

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

// The combo's choice. Its first item is what an engine means by leaving the
// field out, and is left out unless the engine wrote it: given is the field
// as the engine came.
QByteArray choice(const QComboBox *box, const QByteArray &given)
{
    const QByteArray text = box->currentText().toLatin1();
    return box->currentIndex() == 0 && given != text ? QByteArray() : text;
}

void choose(QComboBox *box, const QByteArray &value)
{
    box->setCurrentIndex(qMax(0, box->findText(QString::fromLatin1(value))));
}

// A field is unused while the one that replaces it is set.
void markUnused(QLineEdit *field, const QLineEdit *replacement, const QString &why)
{
    const bool unused = !replacement->text().isEmpty();
    field->setEnabled(!unused);
    field->setPlaceholderText(unused ? why : QString());
}

// Header lines as the field holds them; blank lines, a last line break
// among them, are no lines.
QByteArray headerLines(const QPlainTextEdit *edit)
{
    QByteArrayList lines;
    for (const QByteArray &line : bytesFromText(edit->toPlainText()).split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines.join('\n');
}

bool usesAdvancedFields(const EngineRow &engine)
{
    const QByteArray EngineRow::*const texts[] = {
        &EngineRow::urlTemplate, &EngineRow::method,       &EngineRow::bodyTemplate,
        &EngineRow::headers,     &EngineRow::linkJson,     &EngineRow::totalJson,
        &EngineRow::decode,      &EngineRow::linkEncoding, &EngineRow::linkPrefix,
        &EngineRow::linkSegment};
    return engine.cookies || std::any_of(std::begin(texts), std::end(texts),
                                         [&](auto text) { return !(engine.*text).isEmpty(); });
}

} // namespace

TfrmEngine::TfrmEngine(HttpClient &client, std::shared_ptr<SecretStore> secrets, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfrmEngine>()), m_client(client), m_tag(nextTag()),
      m_secrets(std::move(secrets))
{
    useWindowFont(this);
    m_ui->setupUi(this);
    m_ui->trySplitter->setStretchFactor(0, 3);
    m_ui->trySplitter->setStretchFactor(1, 1);
    resize(640, 520);
    // Room for three header lines.
    QPlainTextEdit *headers = m_ui->edHeaders;
    headers->setFixedHeight(
        headers->fontMetrics().lineSpacing() * 3 +
        2 * (headers->frameWidth() + int(headers->document()->documentMargin())));
    connect(m_ui->btnAdvanced, &QToolButton::toggled, this, &TfrmEngine::showAdvanced);
    for (QLineEdit *edit : {m_ui->edUrlTemplate, m_ui->edLinkJson, m_ui->edTotalJson})
        connect(edit, &QLineEdit::textChanged, this, &TfrmEngine::markUnusedFields);
    for (QLineEdit *edit : {m_ui->edUrlTemplate, m_ui->edBody})
        connect(edit, &QLineEdit::textChanged, this, &TfrmEngine::updateKeyFields);
    connect(headers, &QPlainTextEdit::textChanged, this, &TfrmEngine::updateKeyFields);
    m_readKeys = readStoredKeys();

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

    // Every field that changes what the engine reads, or the query URL that
    // relative links resolve against.
    for (QLineEdit *edit :
         {m_ui->edQueryPrefix, m_ui->edCountKey, m_ui->edResultCount, m_ui->edLinkPattern,
          m_ui->edTotalPattern, m_ui->edLinkParameter, m_ui->edSample, m_ui->edUrlTemplate,
          m_ui->edLinkJson, m_ui->edTotalJson, m_ui->edLinkPrefix, m_ui->edLinkSegment})
        connect(edit, &QLineEdit::textChanged, this, &TfrmEngine::scheduleRefresh);
    connect(m_ui->cbRelativeLinks, &QCheckBox::toggled, this, &TfrmEngine::scheduleRefresh);
    for (QComboBox *box : {m_ui->cbDecode, m_ui->cbLinkEncoding})
        connect(box, &QComboBox::currentIndexChanged, this, &TfrmEngine::scheduleRefresh);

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

    m_given = engine;
    m_ui->edUrlTemplate->setText(textFromBytes(engine.urlTemplate));
    choose(m_ui->cbMethod, engine.method);
    m_ui->edBody->setText(textFromBytes(engine.bodyTemplate));
    m_ui->edHeaders->setPlainText(textFromBytes(engine.headers));
    m_ui->chkCookies->setChecked(engine.cookies);
    m_ui->edLinkJson->setText(textFromBytes(engine.linkJson));
    m_ui->edTotalJson->setText(textFromBytes(engine.totalJson));
    choose(m_ui->cbDecode, engine.decode);
    choose(m_ui->cbLinkEncoding, engine.linkEncoding);
    m_ui->edLinkPrefix->setText(textFromBytes(engine.linkPrefix));
    m_ui->edLinkSegment->setText(textFromBytes(engine.linkSegment));
    m_ui->btnAdvanced->setChecked(usesAdvancedFields(engine));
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

    engine.urlTemplate = bytesFromText(m_ui->edUrlTemplate->text());
    engine.method = choice(m_ui->cbMethod, m_given.method);
    engine.bodyTemplate = bytesFromText(m_ui->edBody->text());
    engine.headers = headerLines(m_ui->edHeaders);
    engine.cookies = m_ui->chkCookies->isChecked();
    engine.linkJson = bytesFromText(m_ui->edLinkJson->text());
    engine.totalJson = bytesFromText(m_ui->edTotalJson->text());
    engine.decode = choice(m_ui->cbDecode, m_given.decode);
    engine.linkEncoding = choice(m_ui->cbLinkEncoding, m_given.linkEncoding);
    engine.linkPrefix = bytesFromText(m_ui->edLinkPrefix->text());
    engine.linkSegment = bytesFromText(m_ui->edLinkSegment->text());
    return engine;
}

void TfrmEngine::showAdvanced(bool shown)
{
    m_ui->btnAdvanced->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    m_ui->grpAdvanced->setVisible(shown);
    // The Try pane keeps its room: the dialog grows instead, as far as the
    // screen allows.
    if (shown && isVisible())
        resize(width(),
               qMin(qMax(height(), sizeHint().height()), screen()->availableGeometry().height()));
}

void TfrmEngine::markUnusedFields()
{
    const QString url = QStringLiteral("unused with a URL template");
    markUnused(m_ui->edQueryPrefix, m_ui->edUrlTemplate, url);
    markUnused(m_ui->edCountKey, m_ui->edUrlTemplate, url);
    markUnused(m_ui->edLinkPattern, m_ui->edLinkJson,
               QStringLiteral("unused with a link JSON path"));
    markUnused(m_ui->edTotalPattern, m_ui->edTotalJson,
               QStringLiteral("unused with a total JSON path"));
}

void TfrmEngine::updateKeyFields()
{
    const QByteArrayList names = secretNames(engine());
    QByteArrayList shown;
    for (const KeyField &key : std::as_const(m_keys))
        shown.append(key.name);
    if (names == shown)
        return;
    const SecretValues typed = typedKeys();
    for (const KeyField &key : std::as_const(m_keys)) {
        delete key.label;
        delete key.edit;
    }
    m_keys.clear();
    // Below the advanced fields, in the order the templates name them.
    QGridLayout *grid = m_ui->advancedGrid;
    QWidget *before = m_ui->edLinkSegment;
    for (const QByteArray &name : names) {
        auto *edit = new QLineEdit(textFromBytes(typed.value(name)), m_ui->grpAdvanced);
        edit->setObjectName(QStringLiteral("edSecret_") + textFromBytes(name));
        edit->setEchoMode(QLineEdit::Password);
        edit->setToolTip(QStringLiteral("The value of {secret:%1}, kept apart from the engines "
                                        "file; left empty, a key already set stays")
                             .arg(textFromBytes(name)));
        auto *label =
            new QLabel(QStringLiteral("{secret:%1}").arg(textFromBytes(name)), m_ui->grpAdvanced);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1, 1, 3);
        setTabOrder(before, edit);
        before = edit;
        m_keys.append({name, label, edit});
    }
    showStoredKeys();
}

QCoro::Task<void> TfrmEngine::readStoredKeys()
{
    const QPointer<TfrmEngine> self(this);
    const SecretAnswer answer = co_await m_secrets->names();
    if (!self)
        co_return;
    m_storedKeys = answer.names;
    showStoredKeys();
}

void TfrmEngine::showStoredKeys()
{
    for (const KeyField &key : std::as_const(m_keys))
        key.edit->setPlaceholderText(m_storedKeys.contains(key.name) ? QStringLiteral("(set)")
                                                                     : QStringLiteral("(not set)"));
}

SecretValues TfrmEngine::typedKeys() const
{
    SecretValues typed;
    for (const KeyField &key : m_keys) {
        if (!key.edit->text().isEmpty())
            typed.insert(key.name, bytesFromText(key.edit->text()));
    }
    return typed;
}

void TfrmEngine::setSearchString(const QByteArray &searchString)
{
    m_ui->edSample->setText(textFromBytes(searchString));
}

void TfrmEngine::accept()
{
    if (!m_saving)
        m_save = save();
}

// The keys typed go to the secret store, then the engine to its keeper.
QCoro::Task<void> TfrmEngine::save()
{
    const QPointer<TfrmEngine> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    const EngineRow kept = engine();
    const SecretValues typed = typedKeys();
    QString problem = userEngineProblem(kept, m_others);
    for (auto key = typed.cbegin(); key != typed.cend() && problem.isEmpty(); ++key) {
        if (const QString valueProblem = secretValueProblem(key.value()); !valueProblem.isEmpty())
            problem = QStringLiteral("the key %1: %2").arg(textFromBytes(key.key()), valueProblem);
    }
    if (!problem.isEmpty()) {
        MessageBox::information(this,
                                QStringLiteral("The engine cannot be kept: %1.").arg(problem));
        co_return;
    }

    m_saving = true;
    m_ui->buttonBox->setEnabled(false);
    QStringList notes;
    for (const KeyField &key : std::as_const(m_keys)) {
        if (!typed.contains(key.name))
            continue;
        const SecretAnswer answer = co_await secrets->write(key.name, typed.value(key.name));
        if (!self)
            co_return;
        const QString name = textFromBytes(key.name);
        if (answer.status != SecretAnswer::Status::Done) {
            m_saving = false;
            m_ui->buttonBox->setEnabled(true);
            MessageBox::information(
                this, QStringLiteral("The key %1 cannot be kept: %2").arg(name, answer.error));
            co_return;
        }
        // Kept: the field shows it as set from now on.
        key.edit->clear();
        m_storedKeys.append(key.name);
        if (answer.where != credentialStoreName)
            notes.append(QStringLiteral("The key %1 was kept in %2, not in %3: %4.")
                             .arg(name, QDir::toNativeSeparators(answer.where), credentialStoreName,
                                  answer.error));
    }
    showStoredKeys();
    m_saving = false;
    m_ui->buttonBox->setEnabled(true);
    if (m_keep) {
        const QString error = m_keep(kept);
        if (!error.isEmpty()) {
            MessageBox::information(this, error);
            co_return;
        }
    }
    if (!notes.isEmpty())
        MessageBox::information(this, notes.join(QLatin1Char('\n')));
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
    m_fetch = fetch(engine(), bytesFromText(m_ui->edSample->text()));
}

QCoro::Task<void> TfrmEngine::fetch(EngineRow asked, QByteArray searchString)
{
    const QPointer<TfrmEngine> self(this);
    const quint64 number = ++m_fetchNumber;
    HttpClient &client = m_client;
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    m_fetching = true;
    // The keys typed and not yet kept come before the ones kept.
    SecretValues values = typedKeys();
    QByteArrayList unread;
    for (const QByteArray &name : secretNames(asked)) {
        if (!values.contains(name))
            unread.append(name);
    }
    SecretLookup lookup;
    if (!unread.isEmpty()) {
        m_ui->lbTryStatus->setText(QStringLiteral("Reading the keys …"));
        lookup = co_await readSecrets(*secrets, unread);
        if (!self || number != m_fetchNumber)
            co_return;
        values.insert(lookup.values);
    }
    const EngineQuery query = engineQuery(asked, searchString, asked.resultCount, values);
    if (!query.missingSecrets.isEmpty()) {
        m_fetching = false;
        m_ui->lbTryStatus->setText(
            lookup.errors.isEmpty() ? QStringLiteral("Not asked: the secret \"%1\" is not set.")
                                          .arg(textFromBytes(query.missingSecrets.first()))
                                    : QStringLiteral("Not asked: %1").arg(lookup.errors.first()));
        co_return;
    }

    HttpOptions options = m_options;
    options.maxBodySize = qMin(options.maxBodySize, PatternTrial::maxPage);
    // Asked and read as the run asks and reads an engine.
    HttpRequest request = engineRequest(query, options);
    request.tag = m_tag;
    m_outOfTime = false;
    m_deadline->start();
    m_ui->lbTryStatus->setText(
        QStringLiteral("Fetching %1 …").arg(textFromBytes(printableText(query.shownUrl))));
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
    const QString status =
        textFromBytes(printableText(m_trial.status(reading.links.size(), reading.notJson)));
    m_ui->lbTryStatus->setText(status);
    m_ui->lbTryStatus->setToolTip(plainToolTip(status));
}
