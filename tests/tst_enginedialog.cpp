#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternExtractor.h"
#include "engines/PatternTrial.h"
#include "platform/HttpClient.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/TfrmEngine.h"
#include "support/ProgramUnderTest.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

const int builtIns = int(builtInEngines().size());

QStringList texts(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

} // namespace

class TestEngineDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsFollowTheSelectedRow();
    void addEditRemoveThroughTheFile();
    void refusedEngines_data();
    void refusedEngines();
    void advancedFieldsGoToTheFileAndBack();
    void refusedAdvancedFields_data();
    void refusedAdvancedFields();
    void keysGoToTheSecretStore();
    void unreadFileIsNotOverwritten();
    void changesGoOnTopOfTheFileAsItIsNow();
    void fileDamagedSinceStartIsNotOverwritten();
    void tryPaneFetchesAndFollowsTheEdits();
    void tryPaneLoadsASavedPage();
    void tryPaneReadsAJsonEngine();
    void tryPaneShowsDecodedAndUnwrappedLinks();
    void tryPaneShowsNoSecret();
    void tryPaneAnswersOnAHostilePage();
    void fetchStopsWhenAskedAgainOrClosed();

private:
    TfrmEngine *openDialog(QAction *command);
    QLineEdit *field(const char *name) { return control<QLineEdit>(name); }
    template <typename T> T *control(const char *name)
    {
        return m_dialog->findChild<T *>(QLatin1String(name));
    }
    void fill(const QByteArray &name, const QByteArray &queryPrefix, const QByteArray &linkPattern);
    void openAdvanced();
    void loadPage(const QByteArray &page);
    void pressOk();
    QJsonArray fileEngines() const;
    QStringList fileNames() const;
    void writeEngines(const QByteArrayList &names) const;
    QString enginesFile() const { return m_dir.filePath(QStringLiteral("engines.json")); }
    QString secretsFile() const { return m_dir.filePath(QStringLiteral("secrets.json")); }

    TfrmMain &mainWindow() { return m_program.mainWindow(); }

    ProgramUnderTest m_program;
    QTemporaryDir m_dir;
    QPointer<TfrmEngine> m_dialog;
};

void TestEngineDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No credential store answers: keys go to the secrets file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

void TestEngineDialog::init()
{
    const QString store = m_dir.filePath(QStringLiteral("korvanel.ini"));
    QFile::remove(store);
    QFile::remove(enginesFile());
    QFile::remove(secretsFile());
    SettingsStore::setFilePath(store);
    MessageBox::setTestMode(true);
    MessageBox::clearRecordedTexts();
    m_program.startUp();
    mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow()));
}

void TestEngineDialog::cleanup()
{
    if (m_dialog)
        m_dialog->reject();
    if (m_program.isUp())
        m_program.shutDown();
    MessageBox::setTestMode(false);
}

TfrmEngine *TestEngineDialog::openDialog(QAction *command)
{
    command->trigger();
    m_dialog = mainWindow().findChild<TfrmEngine *>();
    return m_dialog && m_dialog->isVisible() ? m_dialog.data() : nullptr;
}

void TestEngineDialog::fill(const QByteArray &name, const QByteArray &queryPrefix,
                            const QByteArray &linkPattern)
{
    field("edName")->setText(QString::fromUtf8(name));
    field("edQueryPrefix")->setText(QString::fromUtf8(queryPrefix));
    field("edLinkPattern")->setText(QString::fromUtf8(linkPattern));
}

void TestEngineDialog::openAdvanced()
{
    if (!control<QGroupBox>("grpAdvanced")->isVisible())
        QTest::mouseClick(control<QToolButton>("btnAdvanced"), Qt::LeftButton);
    QVERIFY(control<QGroupBox>("grpAdvanced")->isVisible());
}

void TestEngineDialog::loadPage(const QByteArray &page)
{
    const QString path = m_dir.filePath(QStringLiteral("page.html"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(page);
    file.close();
    FileDialog::setNextFileName(path);
    QTest::mouseClick(control<QPushButton>("btnLoadFile"), Qt::LeftButton);
}

void TestEngineDialog::pressOk()
{
    QTest::mouseClick(control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

QJsonArray TestEngineDialog::fileEngines() const
{
    QFile file(enginesFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QLatin1String("engines"))
        .toArray();
}

QStringList TestEngineDialog::fileNames() const
{
    QStringList names;
    for (const QJsonValue &entry : fileEngines())
        names.append(entry[QLatin1String("name")].toString());
    return names;
}

// The file as another writer leaves it.
void TestEngineDialog::writeEngines(const QByteArrayList &names) const
{
    QByteArrayList entries;
    for (const QByteArray &name : names)
        entries.append(R"({"name": ")" + name + R"(", "queryPrefix": "http://)" + name +
                       R"(.example/?q=", "linkPattern": "a*b#c*d"})");
    QFile file(enginesFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "engines": [)" + entries.join(',') + "]}");
}

void TestEngineDialog::commandsFollowTheSelectedRow()
{
    EngineRow mine = builtInEngines().first();
    mine.name = "Mine";
    mainWindow().engines().appendEngines({mine});
    QTableView *list = m_program.control<QTableView>("lvEngines");
    // The same three commands in the list's context menu.
    QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(list->actions(), (QList<QAction *>{m_program.control<QAction>("AddEngine1"),
                                                m_program.control<QAction>("EditEngine1"),
                                                m_program.control<QAction>("RemoveEngine1")}));

    for (int row = 0; row <= builtIns; ++row) {
        list->selectRow(row);
        const bool user = row == builtIns;
        QVERIFY(m_program.control<QAction>("AddEngine1")->isEnabled());
        QCOMPARE(m_program.control<QAction>("EditEngine1")->isEnabled(), user);
        QCOMPARE(m_program.control<QAction>("RemoveEngine1")->isEnabled(), user);
    }
    // A built-in row is neither edited nor removed, even when asked directly.
    list->selectRow(0);
    mainWindow().EditEngine1Click();
    QVERIFY(!mainWindow().findChild<TfrmEngine *>());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    mainWindow().RemoveEngine1Click();
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns + 1);
    QVERIFY(MessageBox::recordedTexts().isEmpty());
}

void TestEngineDialog::addEditRemoveThroughTheFile()
{
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Add engine"));
    // A new engine starts with the counts a file entry defaults to.
    QCOMPARE(field("edResultCount")->text(), QStringLiteral("10"));
    QCOMPARE(field("edMaximumCount")->text(), QStringLiteral("100"));
    fill("Searx", "http://localhost:8888/search?format=json&q=", "\"results\"*\"url\": \"#\"*]");
    field("edTotalPattern")->setText(QStringLiteral("a*b#c*d"));
    field("edLinkParameter")->setText(QStringLiteral("uddg"));
    control<QCheckBox>("cbRelativeLinks")->setChecked(true);
    control<QCheckBox>("cbTicked")->setChecked(false);
    pressOk();
    QTRY_VERIFY(!m_dialog);
    QVERIFY(MessageBox::recordedTexts().isEmpty());

    EngineTableModel &engines = mainWindow().engines();
    QCOMPARE(engines.rowCountAll(), builtIns + 1);
    const EngineRow added = engines.engine(builtIns);
    QCOMPARE(added.name, QByteArray("Searx"));
    QCOMPARE(added.linkParameter, QByteArray("uddg"));
    QVERIFY(added.relativeLinks);
    QVERIFY(!added.ticked);
    QJsonArray file = fileEngines();
    QCOMPARE(file.size(), 1);
    QCOMPARE(file.at(0)[QLatin1String("totalPattern")].toString(), QStringLiteral("a*b#c*d"));
    QCOMPARE(file.at(0)[QLatin1String("relativeLinks")].toBool(), true);

    // Edit: the new row is selected; a rename to its own name in other
    // letters is no clash.
    QVERIFY(openDialog(m_program.control<QAction>("EditEngine1")));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Edit engine"));
    QCOMPARE(m_dialog->engine(), added);
    field("edName")->setText(QStringLiteral("SEARX"));
    field("edResultCount")->setText(QStringLiteral("30"));
    pressOk();
    QTRY_VERIFY(!m_dialog);
    QCOMPARE(engines.rowCountAll(), builtIns + 1);
    QCOMPARE(engines.engine(builtIns).name, QByteArray("SEARX"));
    file = fileEngines();
    QCOMPARE(file.size(), 1);
    QCOMPARE(file.at(0)[QLatin1String("name")].toString(), QStringLiteral("SEARX"));
    QCOMPARE(file.at(0)[QLatin1String("resultCount")].toString(), QStringLiteral("30"));

    // Cancel changes nothing.
    QVERIFY(openDialog(m_program.control<QAction>("EditEngine1")));
    field("edName")->setText(QStringLiteral("Other"));
    m_dialog->reject();
    QTRY_VERIFY(!m_dialog);
    QCOMPARE(engines.engine(builtIns).name, QByteArray("SEARX"));

    // Remove asks first; No keeps the engine.
    MessageBox::setNextAnswer(QMessageBox::No);
    m_program.control<QAction>("RemoveEngine1")->trigger();
    QCOMPARE(MessageBox::recordedTexts(), QStringList{QStringLiteral("Remove the engine SEARX?")});
    QCOMPARE(engines.rowCountAll(), builtIns + 1);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    m_program.control<QAction>("RemoveEngine1")->trigger();
    QCOMPARE(engines.rowCountAll(), builtIns);
    QCOMPARE(fileEngines().size(), 0);
    QVERIFY(!m_program.control<QAction>("RemoveEngine1")->isEnabled());

    // What the file holds is what the next start shows.
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Kept", "http://k.example/?q=", "a*b#c*d");
    pressOk();
    QTRY_VERIFY(!m_dialog);
    m_program.shutDown();
    m_program.startUp();
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns + 1);
    QCOMPARE(mainWindow().engines().engine(builtIns).name, QByteArray("Kept"));
}

void TestEngineDialog::refusedEngines_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("queryPrefix");
    QTest::addColumn<QString>("message");

    const QByteArray prefix = "http://n.example/?q=";
    QTest::newRow("empty name") << QByteArray() << prefix
                                << QStringLiteral("The engine cannot be kept: \"name\" is empty.");
    QTest::newRow("built-in name")
        << QByteArray("google") << prefix
        << QStringLiteral("The engine cannot be kept: the name clashes with a built-in engine.");
    QTest::newRow("another user engine's name")
        << QByteArray("Mine") << prefix
        << QStringLiteral("The engine cannot be kept: the name is used by another engine.");
    QTest::newRow("trailing blank")
        << QByteArray("New ") << prefix
        << QStringLiteral("The engine cannot be kept: the name begins or ends with a blank.");
    QTest::newRow("zero-width space")
        << QByteArray("Mi\xe2\x80\x8bne") << prefix
        << QStringLiteral("The engine cannot be kept: the name holds an unseen character, U+200B.");
    QTest::newRow("comma") << QByteArray("New,Old") << prefix
                           << QStringLiteral("The engine cannot be kept: the name holds a comma, "
                                             "which separates names on the command line.");
    QTest::newRow("no query prefix")
        << QByteArray("New") << QByteArray()
        << QStringLiteral("The engine cannot be kept: \"queryPrefix\" is empty.");
}

void TestEngineDialog::refusedEngines()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, queryPrefix);
    QFETCH(QString, message);

    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", "http://m.example/?q=", "a*b#c*d");
    pressOk();
    QTRY_VERIFY(!m_dialog);
    const QJsonArray before = fileEngines();

    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill(name, queryPrefix, "a*b#c*d");
    pressOk();
    QCOMPARE(MessageBox::recordedTexts(), QStringList{message});
    // The dialog stays open with what the user typed; nothing was kept.
    QVERIFY(m_dialog && m_dialog->isVisible());
    QCOMPARE(field("edName")->text(), QString::fromUtf8(name));
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns + 1);
    QCOMPARE(fileEngines(), before);
}

void TestEngineDialog::advancedFieldsGoToTheFileAndBack()
{
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    // Closed for an engine that uses none of it.
    QVERIFY(!control<QGroupBox>("grpAdvanced")->isVisible());
    openAdvanced();
    fill("Api", "", "");
    field("edUrlTemplate")->setText(QStringLiteral("https://api.example/find?q={query}&n={count}"));
    field("edLinkJson")->setText(QStringLiteral("hits[].url"));
    field("edTotalJson")->setText(QStringLiteral("meta.count"));
    // The fields they replace say so, and need no text.
    for (const char *name : {"edQueryPrefix", "edCountKey", "edLinkPattern", "edTotalPattern"}) {
        QVERIFY2(!field(name)->isEnabled(), name);
        QVERIFY2(field(name)->placeholderText().startsWith(QStringLiteral("unused with a ")), name);
    }
    control<QComboBox>("cbMethod")->setCurrentText(QStringLiteral("POST"));
    field("edBody")->setText(QStringLiteral("q={query}&n={count}"));
    control<QPlainTextEdit>("edHeaders")
        ->setPlainText(QStringLiteral("Accept: application/json\n\nX-Key: {secret:key}\n"));
    control<QCheckBox>("chkCookies")->setChecked(true);
    control<QComboBox>("cbDecode")->setCurrentText(QStringLiteral("html"));
    field("edLinkParameter")->setText(QStringLiteral("u"));
    control<QComboBox>("cbLinkEncoding")->setCurrentText(QStringLiteral("base64url"));
    field("edLinkPrefix")->setText(QStringLiteral("a1"));
    field("edLinkSegment")->setText(QStringLiteral("RU"));
    pressOk();
    QTRY_VERIFY(!m_dialog);
    QVERIFY(MessageBox::recordedTexts().isEmpty());

    const EngineRow added = mainWindow().engines().engine(builtIns);
    QCOMPARE(added.urlTemplate, QByteArray("https://api.example/find?q={query}&n={count}"));
    QCOMPARE(added.queryPrefix, QByteArray());
    QCOMPARE(added.method, QByteArray("POST"));
    QCOMPARE(added.bodyTemplate, QByteArray("q={query}&n={count}"));
    // Blank lines are no header lines.
    QCOMPARE(added.headers, QByteArray("Accept: application/json\nX-Key: {secret:key}"));
    QVERIFY(added.cookies);
    QCOMPARE(added.linkJson, QByteArray("hits[].url"));
    QCOMPARE(added.totalJson, QByteArray("meta.count"));
    QCOMPARE(added.decode, QByteArray("html"));
    QCOMPARE(added.linkEncoding, QByteArray("base64url"));
    QCOMPARE(added.linkPrefix, QByteArray("a1"));
    QCOMPARE(added.linkSegment, QByteArray("RU"));
    const QJsonObject entry = fileEngines().at(0).toObject();
    QCOMPARE(entry[QLatin1String("headers")].toString(),
             QStringLiteral("Accept: application/json\nX-Key: {secret:key}"));
    QCOMPARE(entry[QLatin1String("cookies")].toBool(), true);

    // Edit: the engine uses the advanced part, which opens with it.
    QVERIFY(openDialog(m_program.control<QAction>("EditEngine1")));
    QVERIFY(control<QGroupBox>("grpAdvanced")->isVisible());
    QCOMPARE(m_dialog->engine(), added);
    // A choice the engine spelled out stays spelled out; the first one
    // chosen anew is the field left out.
    EngineRow spelled = added;
    spelled.method = "GET";
    spelled.decode = "none";
    spelled.linkEncoding = "percent";
    m_dialog->setEngine(spelled);
    QCOMPARE(m_dialog->engine(), spelled);
    m_dialog->setEngine(added);
    for (const char *name : {"cbMethod", "cbDecode", "cbLinkEncoding"})
        control<QComboBox>(name)->setCurrentIndex(0);
    const EngineRow plain = m_dialog->engine();
    QCOMPARE(plain.method + plain.decode + plain.linkEncoding, QByteArray());
}

void TestEngineDialog::refusedAdvancedFields_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("broken link JSON path")
        << QByteArray("edLinkJson") << QStringLiteral("hits..url")
        << QStringLiteral("The engine cannot be kept: \"linkJson\" is no JSON path: an empty key.");
    QTest::newRow("broken total JSON path")
        << QByteArray("edTotalJson") << QStringLiteral("meta]")
        << QStringLiteral("The engine cannot be kept: \"totalJson\" is no JSON path: a \"]\" "
                          "without its \"[\".");
    QTest::newRow("header line without a colon")
        << QByteArray("edHeaders") << QStringLiteral("Accept: */*\nAuthorization Bearer x")
        << QStringLiteral("The engine cannot be kept: \"headers\": a line has no name and colon.");
    QTest::newRow("unknown placeholder")
        << QByteArray("edUrlTemplate") << QStringLiteral("https://a.example/?q={qeury}")
        << QStringLiteral("The engine cannot be kept: \"url\": {qeury} is no placeholder.");
}

void TestEngineDialog::refusedAdvancedFields()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(QString, message);

    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("New", "http://n.example/?q=", "a*b#c*d");
    openAdvanced();
    QWidget *edit = control<QWidget>(name.constData());
    if (auto *lines = qobject_cast<QPlainTextEdit *>(edit))
        lines->setPlainText(text);
    else
        qobject_cast<QLineEdit *>(edit)->setText(text);
    pressOk();
    QCOMPARE(MessageBox::recordedTexts(), QStringList{message});
    QVERIFY(m_dialog && m_dialog->isVisible());
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns);
}

void TestEngineDialog::keysGoToTheSecretStore()
{
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Api", "", "a*b#c*d");
    openAdvanced();
    field("edUrlTemplate")
        ->setText(QStringLiteral("https://api.example/?q={query}&k={secret:token}"));
    control<QPlainTextEdit>("edHeaders")->setPlainText(QStringLiteral("X-Id: {secret:id}"));
    // A field per key, in the order the templates name them.
    QLineEdit *token = field("edSecret_token");
    QVERIFY(token && field("edSecret_id"));
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    QCOMPARE(token->placeholderText(), QStringLiteral("(not set)"));
    // What was typed stays while the templates change around it.
    token->setText(QStringLiteral("bad\tvalue"));
    field("edBody")->setText(QStringLiteral("q={query}"));
    QCOMPARE(field("edSecret_token")->text(), QStringLiteral("bad\tvalue"));
    control<QPlainTextEdit>("edHeaders")->clear();
    QTRY_VERIFY(!field("edSecret_id"));

    pressOk();
    QCOMPARE(MessageBox::recordedTexts(),
             QStringList{QStringLiteral("The engine cannot be kept: the key token: the value "
                                        "holds a control character.")});
    MessageBox::clearRecordedTexts();
    field("edSecret_token")->setText(QStringLiteral("t0ken-value"));
    pressOk();
    QTRY_VERIFY(!m_dialog);
    // Where the key went, since it is not the credential store.
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY2(MessageBox::recordedTexts().first().startsWith(
                 QStringLiteral("The key token was kept in %1, not in the desktop's credential "
                                "store: ")
                     .arg(QDir::toNativeSeparators(secretsFile()))),
             qPrintable(MessageBox::recordedTexts().first()));
    SecretsFileContent kept;
    QCOMPARE(FileSecretStore(secretsFile()).load(kept), QString());
    QCOMPARE(kept.values.value("token"), QByteArray("t0ken-value"));
    QFile engines(enginesFile());
    QVERIFY(engines.open(QIODevice::ReadOnly));
    QVERIFY(!engines.readAll().contains("t0ken-value"));

    // A key that is set is never read into its field.
    QVERIFY(openDialog(m_program.control<QAction>("EditEngine1")));
    QTRY_COMPARE(field("edSecret_token")->placeholderText(), QStringLiteral("(set)"));
    QCOMPARE(field("edSecret_token")->text(), QString());
}

void TestEngineDialog::unreadFileIsNotOverwritten()
{
    m_program.shutDown();
    const QByteArray damaged = "{\"version\": 1, \"engines\": [";
    QFile file(enginesFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    m_program.startUp();
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    MessageBox::clearRecordedTexts();

    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("New", "http://n.example/?q=", "a*b#c*d");
    pressOk();
    const QStringList shown = MessageBox::recordedTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(QStringLiteral("is not overwritten")),
             qPrintable(shown.first()));
    QVERIFY(m_dialog && m_dialog->isVisible());
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns);
    m_dialog->reject();
    QTRY_VERIFY(!m_dialog);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damaged);
}

void TestEngineDialog::tryPaneFetchesAndFollowsTheEdits()
{
    TestHttpServer server;
    server.route("/find", {200,
                           {},
                           "<ol><a href=\"/l/?uddg=https%3A%2F%2Fa.example%2F\">"
                           "<a href=\"http://b.example/\"></ol><p>about <b>42</b> results</p>"});
    server.route("/busy", {429, {}, "slow down"});
    m_program.changeSettings(
        [](Settings &values) { values.UserAgent = QStringLiteral("Trying/1.0"); });
    m_program.control<QLineEdit>("edSearchString")->setText(QStringLiteral("cats"));

    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    // The pane starts from the window's search string.
    QCOMPARE(field("edSample")->text(), QStringLiteral("cats"));
    fill("Mine", server.url("/find?q="), "<ol*<a href=\"#\">*</ol>");
    field("edTotalPattern")->setText(QStringLiteral("about*<b>#</b>*</p>"));
    field("edCountKey")->setText(QStringLiteral("&n="));
    auto *links = control<QListWidget>("lwLinks");
    auto *totals = control<QListWidget>("lwTotals");
    auto *status = control<QLabel>("lbTryStatus");
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isFetching());

    // The query URL of the engine, with the settings' header fields.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().target, QByteArray("/find?q=%63%61%74%73&n=10"));
    QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Trying/1.0"));
    QVERIFY2(status->text().startsWith(QStringLiteral("HTTP 200, 113 bytes, ")),
             qPrintable(status->text()));
    QCOMPARE(texts(links), (QStringList{QStringLiteral("/l/?uddg=https%3A%2F%2Fa.example%2F"),
                                        QStringLiteral("http://b.example/")}));
    QCOMPARE(control<QLabel>("lbLinksFound")->text(), QStringLiteral("2 links"));
    QCOMPARE(texts(totals), QStringList{QStringLiteral("42")});
    QCOMPARE(control<QLabel>("lbTotalsFound")->text(), QStringLiteral("1 total"));

    // Each field that changes what the run would follow shows at once.
    field("edLinkParameter")->setText(QStringLiteral("uddg"));
    QTRY_COMPARE(texts(links).first(), QStringLiteral("https://a.example/"));
    field("edLinkParameter")->clear();
    control<QCheckBox>("cbRelativeLinks")->setChecked(true);
    QTRY_COMPARE(texts(links).first(),
                 QString::fromLatin1(server.url("/l/?uddg=https%3A%2F%2Fa.example%2F")));
    field("edLinkPattern")->setText(QStringLiteral("<ol*<a href=\"#\">*</ul>"));
    QTRY_VERIFY(texts(links).isEmpty());
    QCOMPARE(control<QLabel>("lbLinksFound")->text(), QStringLiteral("0 links"));
    QVERIFY2(status->text().endsWith(QStringLiteral(
                 "no links matched the engine's pattern: its page may have changed")),
             qPrintable(status->text()));
    field("edTotalPattern")->setText(QStringLiteral("<p>*<i>#</i>*</p>"));
    QTRY_VERIFY(texts(totals).isEmpty());

    // An engine that refuses says so; the page is not mistaken for links.
    field("edQueryPrefix")->setText(QString::fromLatin1(server.url("/busy?q=")));
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isFetching());
    QVERIFY2(status->text().endsWith(QStringLiteral("refused by the engine (HTTP 429)")),
             qPrintable(status->text()));

    // Nothing listening.
    field("edQueryPrefix")->setText(QString::fromLatin1(TestHttpServer::refusingUrl() + "?q="));
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isFetching());
    QVERIFY2(status->text().startsWith(QStringLiteral("connection refused (")),
             qPrintable(status->text()));
}

void TestEngineDialog::tryPaneLoadsASavedPage()
{
    // More links than the list shows, one of them long and one with a
    // control byte a page could use to forge lines.
    QByteArray page = "<ol>";
    for (int i = 0; i < 1500; ++i)
        page += "<a href=\"http://e.example/" + QByteArray::number(i) + "\">";
    page += "<a href=\"http://e.example/" + QByteArray(1000, 'x') + "\">";
    page += "</ol>";
    const QString path = m_dir.filePath(QStringLiteral("saved page.html"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(page);
    file.close();

    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", "http://m.example/?q=", "<ol*<a href=\"#\">*</ol>");
    FileDialog::setNextFileName(path);
    QTest::mouseClick(control<QPushButton>("btnLoadFile"), Qt::LeftButton);
    auto *links = control<QListWidget>("lwLinks");
    QCOMPARE(links->count(), TfrmEngine::maxShownItems);
    QCOMPARE(control<QLabel>("lbLinksFound")->text(),
             QStringLiteral("1501 links, the first 1000 shown"));
    QCOMPARE(control<QLabel>("lbTryStatus")->text(),
             QStringLiteral("saved page.html, %1 bytes").arg(page.size()));

    // Fewer links: the long one shows cut.
    field("edLinkPattern")->setText(QStringLiteral("<ol*<a href=\"http://e.example/xx#\">*</ol>"));
    QTRY_COMPARE(links->count(), 1);
    QCOMPARE(links->item(0)->text(),
             QString(TfrmEngine::maxShownBytes, QLatin1Char('x')) + QStringLiteral("…"));

    // A file that cannot be read is named in a message.
    FileDialog::setNextFileName(m_dir.filePath(QStringLiteral("missing.html")));
    QTest::mouseClick(control<QPushButton>("btnLoadFile"), Qt::LeftButton);
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY(MessageBox::recordedTexts().first().startsWith(QStringLiteral("Cannot read ")));
    QVERIFY(m_dialog->isVisible());
    // The page before it is gone, and so is all it showed.
    QCOMPARE(links->count(), 0);
    QCOMPARE(control<QLabel>("lbLinksFound")->text(), QStringLiteral("Links"));
}

void TestEngineDialog::tryPaneReadsAJsonEngine()
{
    TestHttpServer server;
    server.route("/api", {200,
                          {{"Content-Type", "application/json"}},
                          R"({"hits": [{"url": "/a"}, {"url": "https://b.example/"}],)"
                          R"( "meta": {"count": 1234}})"});
    server.route("/busy", {200, {}, "<html>Too many requests</html>"});
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    field("edSample")->setText(QStringLiteral("cats"));
    fill("Api", "", "");
    openAdvanced();
    field("edUrlTemplate")->setText(QString::fromLatin1(server.url("/api?q={query}&n={count}")));
    control<QComboBox>("cbMethod")->setCurrentText(QStringLiteral("POST"));
    field("edBody")->setText(QStringLiteral("q={query}&n={count}"));
    control<QPlainTextEdit>("edHeaders")->setPlainText(QStringLiteral("X-Api: one"));
    field("edLinkJson")->setText(QStringLiteral("hits[].url"));
    field("edTotalJson")->setText(QStringLiteral("meta.count"));
    control<QCheckBox>("cbRelativeLinks")->setChecked(true);
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isFetching());

    // Asked as the run asks, read as the run reads.
    const QList<TestHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const TestHttpServer::Request &asked = requests.first();
    QCOMPARE(asked.method, QByteArray("POST"));
    QCOMPARE(asked.target, QByteArray("/api?q=%63%61%74%73&n=10"));
    QCOMPARE(asked.body, QByteArray("q=%63%61%74%73&n=10"));
    QCOMPARE(asked.header("X-Api"), QByteArray("one"));
    QCOMPARE(
        texts(control<QListWidget>("lwLinks")),
        (QStringList{QString::fromLatin1(server.url("/a")), QStringLiteral("https://b.example/")}));
    QCOMPARE(texts(control<QListWidget>("lwTotals")), QStringList{QStringLiteral("1234")});
    QVERIFY2(control<QLabel>("lbTryStatus")->text().startsWith(QStringLiteral("HTTP 200, ")),
             qPrintable(control<QLabel>("lbTryStatus")->text()));

    // The path follows the edits.
    field("edLinkJson")->setText(QStringLiteral("meta.count"));
    QTRY_COMPARE(texts(control<QListWidget>("lwLinks")),
                 QStringList{QString::fromLatin1(server.url("/1234"))});

    // A page that is no JSON says so.
    field("edUrlTemplate")->setText(QString::fromLatin1(server.url("/busy?q={query}")));
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isFetching());
    QCOMPARE(control<QListWidget>("lwLinks")->count(), 0);
    QVERIFY2(control<QLabel>("lbTryStatus")
                 ->text()
                 .endsWith(QStringLiteral("not a JSON answer (HTTP 200)")),
             qPrintable(control<QLabel>("lbTryStatus")->text()));
}

void TestEngineDialog::tryPaneShowsDecodedAndUnwrappedLinks()
{
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", "http://m.example/?q=", "<ol*href=\"#\"*</ol>");
    loadPage("<ol><a href=\"https://r.example/ck?x=1&amp;u=a1aHR0cHM6Ly9hLmV4YW1wbGUvcGF0aA\">"
             "<a href=\"https://r.example/_ylt=x/RU=https%3a%2f%2fc.example%2f/RK=2\"></ol>");
    auto *links = control<QListWidget>("lwLinks");
    QCOMPARE(texts(links),
             (QStringList{
                 QStringLiteral("https://r.example/ck?x=1&amp;u=a1aHR0cHM6Ly9hLmV4YW1wbGUvcGF0aA"),
                 QStringLiteral("https://r.example/_ylt=x/RU=https%3a%2f%2fc.example%2f/RK=2")}));

    // Each field shows at once what the run would follow.
    openAdvanced();
    control<QComboBox>("cbDecode")->setCurrentText(QStringLiteral("html"));
    QTRY_COMPARE(texts(links).first(),
                 QStringLiteral("https://r.example/ck?x=1&u=a1aHR0cHM6Ly9hLmV4YW1wbGUvcGF0aA"));
    field("edLinkParameter")->setText(QStringLiteral("u"));
    control<QComboBox>("cbLinkEncoding")->setCurrentText(QStringLiteral("base64url"));
    field("edLinkPrefix")->setText(QStringLiteral("a1"));
    QTRY_COMPARE(texts(links).first(), QStringLiteral("https://a.example/path"));
    field("edLinkSegment")->setText(QStringLiteral("RU"));
    QTRY_COMPARE(texts(links), (QStringList{QStringLiteral("https://a.example/path"),
                                            QStringLiteral("https://c.example/")}));
}

// A secret's value is never shown: the query URL the pane names, and the
// one relative links resolve against, hold its placeholder.
void TestEngineDialog::tryPaneShowsNoSecret()
{
    TestHttpServer server;
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Api", "", "<ol*href=\"#\"*</ol>");
    openAdvanced();
    field("edUrlTemplate")
        ->setText(QString::fromLatin1(server.url("/api/{secret:token}/find?q={query}")));
    control<QCheckBox>("cbRelativeLinks")->setChecked(true);
    auto *status = control<QLabel>("lbTryStatus");
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QVERIFY(!m_dialog->isFetching());
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(status->text(), QStringLiteral("Not asked: the secret \"token\" is not set."));

    loadPage("<ol><a href=\"next\"></ol>");
    QCOMPARE(texts(control<QListWidget>("lwLinks")),
             QStringList{QString::fromLatin1(server.url("/api/{secret:token}/next"))});

    // Set, the key is sent and still not shown.
    SecretsFileContent secrets;
    secrets.values.insert("token", "s3cr3t");
    QCOMPARE(FileSecretStore(secretsFile()).save(secrets), QString());
    server.route("/api/s3cr3t/find", {200, {}, "<ol><a href=\"next\"></ol>"});
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QVERIFY2(status->text().contains(QStringLiteral("/api/{secret:token}/find?q=")),
             qPrintable(status->text()));
    QTRY_VERIFY(!m_dialog->isFetching());
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().target.startsWith("/api/s3cr3t/find?q="));
    QCOMPARE(texts(control<QListWidget>("lwLinks")),
             QStringList{QString::fromLatin1(server.url("/api/{secret:token}/next"))});
    QVERIFY2(!status->text().contains(QStringLiteral("s3cr3t")), qPrintable(status->text()));

    // A key typed and not yet kept is the one tried.
    field("edSecret_token")->setText(QStringLiteral("typed"));
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->isFetching());
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(server.requests().at(1).target.startsWith("/api/typed/find?q="));
}

// An engine page as large as the pane takes, on which every byte starts an
// item: the links are bounded in number, and the window keeps answering
// while the pane reads the page and while the user types.
void TestEngineDialog::tryPaneAnswersOnAHostilePage()
{
    const QByteArray page = "<body>" + QByteArray(PatternTrial::maxPage - 13, '<') + "</body>";
    TestHttpServer server;
    server.route("/find", {200, {}, page});
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", server.url("/find?q="), "<body*<#<*</body>");
    auto *found = control<QLabel>("lbLinksFound");
    const QString bounded = QStringLiteral("%1 links, the first %2 shown")
                                .arg(maxItemsPerPage)
                                .arg(TfrmEngine::maxShownItems);

    // The longest time the event loop went without a turn.
    QElapsedTimer sinceTurn;
    qint64 longestWait = 0;
    QTimer turns;
    turns.setInterval(10);
    connect(&turns, &QTimer::timeout, this,
            [&] { longestWait = qMax(longestWait, sinceTurn.restart()); });
    sinceTurn.start();
    turns.start();

    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(found->text(), bounded, 60000);
    QVERIFY2(control<QLabel>("lbTryStatus")->text().startsWith(QStringLiteral("HTTP 200, ")),
             qPrintable(control<QLabel>("lbTryStatus")->text()));

    // Keystrokes a moment apart, each one after the pane has begun to read
    // for the one before; the last one is what the pane shows.
    QLineEdit *pattern = field("edLinkPattern");
    QTest::keyClick(pattern, Qt::Key_End);
    for (const auto key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_X}) {
        QTest::keyClick(pattern, key);
        QTest::qWait(150);
    }
    // "</body>x" is nowhere: no links.
    QTRY_COMPARE_WITH_TIMEOUT(found->text(), QStringLiteral("0 links"), 60000);
    QTest::keyClick(pattern, Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(found->text(), bounded, 60000);
    QCOMPARE(control<QListWidget>("lwLinks")->count(), TfrmEngine::maxShownItems);
    QVERIFY2(longestWait < 1000, qPrintable(QString::number(longestWait)));
}

void TestEngineDialog::fetchStopsWhenAskedAgainOrClosed()
{
    TestHttpServer server;
    server.route("/silent", {200, {}, {}, true, false, false, true});
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", server.url("/silent?q="), "a*b#c*d");
    auto *status = control<QLabel>("lbTryStatus");

    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_COMPARE(server.requests().size(), 1);
    QVERIFY(m_dialog->isFetching());
    QVERIFY(status->text().startsWith(QStringLiteral("Fetching ")));
    // Fetch again: the first request ends, the second one is the pane's.
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_COMPARE(server.requests().size(), 2);
    QVERIFY(m_dialog->isFetching());
    QTest::qWait(50);
    QVERIFY(status->text().startsWith(QStringLiteral("Fetching ")));

    // Closing the dialog ends the request in flight; nothing is left to
    // touch the dialog once it is gone.
    HttpClient *tryClient = nullptr;
    for (HttpClient *client : mainWindow().findChildren<HttpClient *>()) {
        if (client->requestsInFlight() > 0)
            tryClient = client;
    }
    QVERIFY(tryClient);
    QVERIFY(tryClient != &mainWindow().asker());
    m_dialog->reject();
    QTRY_VERIFY(!m_dialog);
    QTRY_COMPARE(tryClient->requestsInFlight(), 0);

    // A dialog destroyed as the window destroys it, with no pass of the event
    // loop to follow: its fetch has ended by then, not merely been asked to.
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", server.url("/silent?q="), "a*b#c*d");
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_COMPARE(server.requests().size(), 3);
    QCOMPARE(tryClient->requestsInFlight(), 1);
    delete m_dialog.data();
    QCOMPARE(tryClient->requestsInFlight(), 0);

    // The window goes with the dialog open and fetching: the dialog stops
    // its fetch on a client that is still there.
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", server.url("/silent?q="), "a*b#c*d");
    QTest::mouseClick(control<QPushButton>("btnFetch"), Qt::LeftButton);
    QTRY_COMPARE(server.requests().size(), 4);
    QVERIFY(m_dialog->isFetching());
    m_program.shutDown();
    QVERIFY(!m_dialog);
}

void TestEngineDialog::changesGoOnTopOfTheFileAsItIsNow()
{
    m_program.shutDown();
    writeEngines({"First"});
    m_program.startUp();
    EngineTableModel &engines = mainWindow().engines();
    QCOMPARE(engines.rowCountAll(), builtIns + 1);

    // Another writer adds an engine while the window is open; one added in
    // the dialog joins it.
    writeEngines({"First", "Theirs"});
    QVERIFY(openDialog(m_program.control<QAction>("AddEngine1")));
    fill("Mine", "http://m.example/?q=", "a*b#c*d");
    pressOk();
    QTRY_VERIFY(!m_dialog);
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    QCOMPARE(fileNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Theirs"),
                                       QStringLiteral("Mine")}));

    // The tick changed in the list goes on top of what is there at the end.
    writeEngines({"First", "Theirs", "Mine", "Later"});
    const bool ticked = engines.engine(builtIns).ticked;
    engines.setTicked(builtIns, !ticked);
    m_program.shutDown();
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    QCOMPARE(fileNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Theirs"),
                                       QStringLiteral("Mine"), QStringLiteral("Later")}));
    QCOMPARE(fileEngines().at(0)[QLatin1String("ticked")].toBool(), !ticked);
    QCOMPARE(fileEngines().at(3)[QLatin1String("queryPrefix")].toString(),
             QStringLiteral("http://Later.example/?q="));
}

void TestEngineDialog::fileDamagedSinceStartIsNotOverwritten()
{
    m_program.shutDown();
    writeEngines({"First"});
    m_program.startUp();
    const QByteArray damaged = R"({"version": 1, "engines": [{"name": "First")";
    QFile file(enginesFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    EngineTableModel &engines = mainWindow().engines();
    engines.setTicked(builtIns, !engines.engine(builtIns).ticked);
    m_program.shutDown();
    const QStringList shown = MessageBox::recordedTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(QStringLiteral("is damaged")) &&
                 shown.first().contains(QStringLiteral("not overwritten")),
             qPrintable(shown.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damaged);
}

QTEST_MAIN(TestEngineDialog)
#include "tst_enginedialog.moc"
