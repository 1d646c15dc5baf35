#include "engines/EngineCatalogue.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/SettingsStore.h"
#include "shell/Desktop.h"
#include "shell/MessageBox.h"
#include "shell/TfrmCatalogue.h"
#include "shell/TfrmEngine.h"
#include "shell/TfrmEngineCheck.h"
#include "support/ProgramUnderTest.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

const int builtIns = int(builtInEngines().size());

QString plainText(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts.append(table->item(row, column)->text());
    return texts;
}

} // namespace

// The catalogue and the engine check as the main window offers them.
class TestCatalogueWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void catalogueDescribesEachPreset();
    void presetIsAddedThroughTheEngineDialog_data();
    void presetIsAddedThroughTheEngineDialog();
    void checkShowsEachTickedEngineAndMarksTheList();
    void stoppingEndsTheCheck_data();
    void stoppingEndsTheCheck();

private:
    void startUp();
    QAction *action(const char *name) { return m_program.control<QAction>(name); }
    TfrmMain &mainWindow() { return m_program.mainWindow(); }
    QString enginesFile() const { return m_dir.filePath(QStringLiteral("engines.json")); }
    // Only these rows of the list ticked.
    void tickOnly(const QList<int> &rows);
    QList<QUrl> m_opened;

    ProgramUnderTest m_program;
    QTemporaryDir m_dir;
};

void TestCatalogueWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No credential store answers: keys go to the secrets file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    Desktop::setHook([this](Desktop::Verb, const QUrl &url) { m_opened.append(url); });
}

void TestCatalogueWindow::init()
{
    const QString store = m_dir.filePath(QStringLiteral("korvanel.ini"));
    QFile::remove(store);
    QFile::remove(enginesFile());
    SettingsStore::setFilePath(store);
    MessageBox::setTestMode(true);
    MessageBox::clearRecordedTexts();
    m_opened.clear();
}

void TestCatalogueWindow::startUp()
{
    m_program.startUp();
    mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow()));
}

void TestCatalogueWindow::cleanup()
{
    if (m_program.isUp())
        m_program.shutDown();
    MessageBox::setTestMode(false);
}

void TestCatalogueWindow::tickOnly(const QList<int> &rows)
{
    EngineTableModel &engines = mainWindow().engines();
    for (int row = 0; row < engines.rowCountAll(); ++row)
        engines.setTicked(row, rows.contains(row));
}

void TestCatalogueWindow::catalogueDescribesEachPreset()
{
    startUp();
    action("actAddFromCatalogue")->trigger();
    auto *catalogue = mainWindow().findChild<QDialog *>(QStringLiteral("frmCatalogue"));
    QVERIFY(catalogue && catalogue->isVisible());
    auto *list = catalogue->findChild<QListWidget *>(QStringLiteral("lwPresets"));
    auto *details = catalogue->findChild<QLabel *>(QStringLiteral("lbPresetDetails"));
    const QList<EnginePreset> presets = enginePresets();
    QVERIFY(!presets.isEmpty());
    QCOMPARE(list->count(), presets.size());
    // The first is picked at once, so OK always has one to add.
    QCOMPARE(list->currentRow(), 0);

    for (int row = 0; row < presets.size(); ++row) {
        const EnginePreset &preset = presets.at(row);
        list->setCurrentRow(row);
        QCOMPARE(list->item(row)->text(), QString::fromUtf8(preset.engine.name));
        const QString shown = plainText(details->text());
        for (const QString &part : {QString::fromUtf8(preset.engine.name), preset.description,
                                    preset.needsText, preset.documentation, preset.terms})
            QVERIFY2(shown.contains(part), qPrintable(part + QStringLiteral(" in ") + shown));
        QVERIFY(shown.contains(preset.needs == QLatin1String("nothing")
                                   ? QStringLiteral("needs nothing")
                                   : QStringLiteral("needs a")));
        QVERIFY(details->text().contains(
            QStringLiteral("<a href=\"%1\">").arg(preset.documentation.toHtmlEscaped())));
    }
    // The documentation opens on the desktop.
    emit details->linkActivated(presets.last().documentation);
    QCOMPARE(m_opened, QList<QUrl>{QUrl(presets.last().documentation)});

    // Cancel adds nothing and opens no engine dialog.
    catalogue->reject();
    QTRY_VERIFY(!mainWindow().findChild<QDialog *>(QStringLiteral("frmCatalogue")));
    QVERIFY(!mainWindow().findChild<TfrmEngine *>());
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns);
}

void TestCatalogueWindow::presetIsAddedThroughTheEngineDialog_data()
{
    QTest::addColumn<QByteArrayList>("inFile");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("free name, OK") << QByteArrayList{} << false << QByteArray("Brave Search");
    QTest::newRow("name taken, double-click")
        << QByteArrayList{"brave search", "Brave Search 2"} << true << QByteArray("Brave Search 3");
}

void TestCatalogueWindow::presetIsAddedThroughTheEngineDialog()
{
    QFETCH(QByteArrayList, inFile);
    QFETCH(bool, doubleClick);
    QFETCH(QByteArray, expected);

    QByteArrayList entries;
    for (const QByteArray &name : inFile)
        entries.append(R"({"name": ")" + name +
                       R"(", "queryPrefix": "http://x.example/?q=", "linkPattern": "a*b#c*d"})");
    QFile file(enginesFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "engines": [)" + entries.join(',') + "]}");
    file.close();
    startUp();
    QCOMPARE(mainWindow().engines().rowCountAll(), builtIns + inFile.size());

    EnginePreset brave;
    for (const EnginePreset &preset : enginePresets()) {
        if (preset.engine.name == "Brave Search")
            brave = preset;
    }
    QVERIFY(!brave.engine.urlTemplate.isEmpty());

    action("actAddFromCatalogue")->trigger();
    auto *catalogue = mainWindow().findChild<QDialog *>(QStringLiteral("frmCatalogue"));
    QVERIFY(catalogue);
    QVERIFY(QTest::qWaitForWindowExposed(catalogue));
    auto *list = catalogue->findChild<QListWidget *>(QStringLiteral("lwPresets"));
    const QList<QListWidgetItem *> found =
        list->findItems(QStringLiteral("Brave Search"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
    if (doubleClick) {
        // A double-click starts with a click.
        const QRect item = list->visualItemRect(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
    } else {
        QTest::mouseClick(catalogue->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }

    QPointer<TfrmEngine> dialog;
    QTRY_VERIFY((dialog = mainWindow().findChild<TfrmEngine *>()) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Add engine"));
    EngineRow wanted = brave.engine;
    wanted.name = expected;
    QCOMPARE(dialog->engine(), wanted);
    // The key its header names has a field of its own.
    QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("edSecret_brave")));

    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                          ->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    EngineTableModel &engines = mainWindow().engines();
    QCOMPARE(engines.rowCountAll(), builtIns + inFile.size() + 1);
    QCOMPARE(engines.engine(engines.rowCountAll() - 1), wanted);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray kept =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("engines")).toArray();
    QCOMPARE(kept.size(), inFile.size() + 1);
    QCOMPARE(kept.last()[QLatin1String("name")].toString(), QString::fromUtf8(expected));
    QCOMPARE(kept.last()[QLatin1String("url")].toString(),
             QString::fromUtf8(brave.engine.urlTemplate));
}

void TestCatalogueWindow::checkShowsEachTickedEngineAndMarksTheList()
{
    startUp();
    TestHttpServer server;
    server.route("/search", {200,
                             {},
                             "<p>About <b>42</b> results</p><div class=results>"
                             "<a class=r href=\"http://pages.example/1\">one</a>"
                             "<a class=r href=\"http://pages.example/2\">two</a></div>"});
    EngineRow answering;
    answering.name = "Answering";
    answering.queryPrefix = server.url("/search?q=");
    answering.linkPattern = "class=results*class=r href=\"#\"*</div>";
    answering.totalPattern = "About*<b>#</b>*results";
    answering.resultCount = "10";
    answering.maximumCount = "100";
    EngineRow refused = answering;
    refused.name = "Refused";
    refused.queryPrefix = TestHttpServer::refusingUrl() + "?q=";
    EngineRow keyed = answering;
    keyed.name = "Keyed";
    keyed.queryPrefix.clear();
    keyed.urlTemplate = server.url("/keyed?key={secret:keyed}&q={query}");
    EngineTableModel &engines = mainWindow().engines();
    engines.appendEngines({answering, refused, keyed});
    // An unticked engine between them is not asked, and loses the mark of
    // the last command.
    tickOnly({builtIns, builtIns + 1, builtIns + 2});
    engines.setReport(1, QStringLiteral("old"), QVariant());
    const auto icon = [&engines](int row) {
        return qvariant_cast<QIcon>(engines.index(row, 0).data(Qt::DecorationRole)).cacheKey();
    };
    const qint64 engineIcon = icon(0);

    action("actCheckEngines")->trigger();
    auto *check = mainWindow().findChild<TfrmEngineCheck *>();
    QVERIFY(check && check->isVisible());
    QTRY_VERIFY(!check->isChecking());
    auto *table = check->findChild<QTableWidget *>(QStringLiteral("tblEngineCheck"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QStringList row = rowTexts(table, 0);
    QCOMPARE(row.mid(0, 3), (QStringList{QStringLiteral("Answering"), QStringLiteral("2 links"),
                                         QStringLiteral("42")}));
    QVERIFY2(row.at(3).endsWith(QStringLiteral(" s")), qPrintable(row.at(3)));
    row = rowTexts(table, 1);
    QCOMPARE(row.mid(0, 3), (QStringList{QStringLiteral("Refused"),
                                         QStringLiteral("connection refused"), QString()}));
    QVERIFY(!row.at(3).isEmpty());
    // Without its key the engine is not asked, and took no time.
    QCOMPARE(rowTexts(table, 2),
             (QStringList{QStringLiteral("Keyed"),
                          QStringLiteral("not asked: the secret \"keyed\" is not set"), QString(),
                          QString()}));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().target, QByteArray("/search?q=%74%65%73%74"));
    QCOMPARE(check->findChild<QLabel *>(QStringLiteral("lbCheckStatus"))->text(),
             QStringLiteral("3 engines asked, 1 answered."));

    // The list is marked as a command's report marks it.
    QVERIFY(engines.index(1, 0).data(Qt::ToolTipRole).isNull());
    QVERIFY(engines.index(builtIns, 0)
                .data(Qt::ToolTipRole)
                .toString()
                .startsWith(QStringLiteral("Answering: HTTP 200, ")));
    QCOMPARE(icon(builtIns), engineIcon);
    QVERIFY(icon(builtIns + 1) != engineIcon);
    QVERIFY(icon(builtIns + 2) != engineIcon);

    auto *close = check->findChild<QPushButton *>(QStringLiteral("btnStopCheck"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().findChild<TfrmEngineCheck *>());
}

void TestCatalogueWindow::stoppingEndsTheCheck_data()
{
    QTest::addColumn<bool>("closeDialog");
    QTest::newRow("Stop") << false;
    QTest::newRow("closing the dialog") << true;
}

void TestCatalogueWindow::stoppingEndsTheCheck()
{
    QFETCH(bool, closeDialog);

    startUp();
    TestHttpServer server;
    TestHttpServer::Response silent;
    silent.silent = true;
    server.route("/slow", silent);
    EngineRow slow;
    slow.name = "Slow";
    slow.queryPrefix = server.url("/slow?q=");
    slow.linkPattern = "href=\"#\"";
    slow.resultCount = "10";
    slow.maximumCount = "100";
    EngineRow next = slow;
    next.name = "Next";
    mainWindow().engines().appendEngines({slow, next});
    tickOnly({builtIns, builtIns + 1});

    action("actCheckEngines")->trigger();
    QPointer<TfrmEngineCheck> check = mainWindow().findChild<TfrmEngineCheck *>();
    QVERIFY(check);
    QTRY_COMPARE(server.requests().size(), 1);
    QVERIFY(check->isChecking());
    if (closeDialog) {
        check->reject();
        QTRY_VERIFY(!check);
    } else {
        QTest::mouseClick(check->findChild<QPushButton *>(QStringLiteral("btnStopCheck")),
                          Qt::LeftButton);
        QTRY_VERIFY(!check->isChecking());
        auto *table = check->findChild<QTableWidget *>(QStringLiteral("tblEngineCheck"));
        QVERIFY(table->item(0, 1)->text().contains(QStringLiteral("abort")));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("not asked"));
        QVERIFY(check->findChild<QLabel *>(QStringLiteral("lbCheckStatus"))
                    ->text()
                    .startsWith(QStringLiteral("Stopped: ")));
    }
    // The next engine is never asked, and the window goes on.
    QTest::qWait(100);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(action("actCheckEngines")->isEnabled());
}

QTEST_MAIN(TestCatalogueWindow)
#include "tst_cataloguewindow.moc"
