/*
 * Tests the settings layer: SettingsStore reads and writes thirteen named values in an INI file
 * and fills a Settings record from it, LiveSettings holds the current values and signals changes,
 * and the settings dialog edits them. Each test gets a fresh store file from init(), so no test
 * sees another's file. Store tests call load and save directly and check the file through a
 * separate QSettings. Program tests use ProgramUnderTest, whose startUp reads the store and
 * shutDown writes it, and answer the modal dialog through whenModal callbacks set up before the
 * Settings1 action fires. MessageBox test mode records messages so that the tests can count and
 * read them.
 */
#include "engines/EngineTableModel.h"
#include "platform/SettingsStore.h"
#include "shell/MessageBox.h"
#include "support/ProgramUnderTest.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Every key the store writes; saveWritesEveryValueAsTyped expects exactly these keys. The order
// matters: loadErrors compares this list, in order, with the names load reports when the whole
// file fails.
const QStringList valueNames = {
    QStringLiteral("UseProxy"),
    QStringLiteral("Proxy"),
    QStringLiteral("ProxyPort"),
    QStringLiteral("LocalMail"),
    QStringLiteral("MaxRedir"),
    QStringLiteral("Referer"),
    QStringLiteral("UserAgent"),
    QStringLiteral("Yellow"),
    QStringLiteral("RootDir"),
    QStringLiteral("Connections"),
    QStringLiteral("ConnectionsPerHost"),
    QStringLiteral("FallbackCharset"),
    QStringLiteral("OneRequest"),
};

// A field by its stored name, as text ("1"/"0" for the switch).
QString field(const Settings &values, const QString &name)
{
    // Booleans become "1"/"0" and integers their decimal text, so every field compares as a string
    // with the rows of readingRules_data and with the raw store lines in loadErrors.
    if (name == QLatin1String("UseProxy"))
        return values.UseProxy ? QStringLiteral("1") : QStringLiteral("0");
    if (name == QLatin1String("Connections"))
        return QString::number(values.Connections);
    if (name == QLatin1String("ConnectionsPerHost"))
        return QString::number(values.ConnectionsPerHost);
    if (name == QLatin1String("OneRequest"))
        return values.OneRequest ? QStringLiteral("1") : QStringLiteral("0");
    // The text fields come from a hash built on each call; a name in neither the checks above nor
    // this table returns an empty QString.
    const QHash<QString, QString> texts = {
        {QStringLiteral("Proxy"), values.Proxy},
        {QStringLiteral("ProxyPort"), values.ProxyPort},
        {QStringLiteral("LocalMail"), values.LocalMail},
        {QStringLiteral("MaxRedir"), values.MaxRedir},
        {QStringLiteral("Referer"), values.Referer},
        {QStringLiteral("UserAgent"), values.UserAgent},
        {QStringLiteral("Yellow"), values.Yellow},
        {QStringLiteral("RootDir"), values.RootDir},
        {QStringLiteral("FallbackCharset"), values.FallbackCharset},
    };
    return texts.value(name);
}

// Each text field gets the given text plus a suffix, for example "before" gives Proxy
// "before-proxy". After a load, any field that still holds such a value shows the load left it
// untouched.
Settings allSet(const QString &text)
{
    Settings values;
    values.UseProxy = true;
    values.Proxy = text + QStringLiteral("-proxy");
    values.ProxyPort = text + QStringLiteral("-port");
    values.LocalMail = text + QStringLiteral("-mail");
    values.MaxRedir = text + QStringLiteral("-redir");
    values.Referer = text + QStringLiteral("-referer");
    values.UserAgent = text + QStringLiteral("-agent");
    values.Yellow = text + QStringLiteral("-yellow");
    values.RootDir = text + QStringLiteral("-root");
    // Both counts are inside the ranges the store accepts (1 to 16 and 1 to 8, going by the load
    // rows below). This keeps the record itself valid.
    values.Connections = 5;
    values.ConnectionsPerHost = 7;
    values.FallbackCharset = QStringLiteral("KOI8-R");
    values.OneRequest = true;
    return values;
}

} // namespace

// Each test slot runs between init() and cleanup(), so each one gets its own store file and a
// program that is shut down afterwards.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The store
    void emptyStoreGivesDefaults();
    void readingRules_data();
    void readingRules();
    void saveWritesEveryValueAsTyped();
    void loadErrors_data();
    void loadErrors();
    void saveError();

    // The live settings, the dialog and the program around them
    void liveSettingsTellTheirChanges();
    void startUpLoadsAndShutdownSaves();
    void dialogAnswers_data();
    void dialogAnswers();
    void okWithoutChangesWritesEveryValue();
    void storeErrorsAreShownAndTheProgramGoesOn();
    void unreadableValueIsLeftAsStored();
    void connectionsInTheDialog();
    void fallbackCharsetInTheDialog();
    void oneRequestInTheDialog();
    void proxyTheDialogRefuses_data();
    void proxyTheDialogRefuses();
    void userEnginesFollowTheBuiltInRows();

private:
    // Writes a whole store file under the program's group header. QVERIFY here returns only from
    // this helper, so a failed open is recorded but the calling test carries on.
    void writeStore(const QByteArray &lines);
    // What the store file holds, read past the program's own code.
    QStringList storedKeys() const;
    // Reads one key from the store file, or "<absent>" when the key is missing, so an empty stored
    // value and a missing key can be told apart.
    QString stored(const QString &name) const;
    // Looks up a named widget or action of the running program through ProgramUnderTest.
    template <typename T> T *control(const char *name) { return m_program.control<T>(name); }

    // Started and shut down by the tests themselves; cleanup shuts it down if a test leaves it
    // running.
    ProgramUnderTest m_program;
    QTemporaryDir m_dir;
    // The store path of the current test, set by init() and numbered by m_stores.
    QString m_store;
    // Counts the init() calls, including the extra one in connectionsInTheDialog, so each gives a
    // new file name: korvanel-1.ini, korvanel-2.ini, and so on.
    int m_stores = 0;
};

void TestSettings::initTestCase()
{
    // Without the temporary folder no store path can be built, so the whole run stops here.
    QVERIFY(m_dir.isValid());
    // shutDown closes the main window, and several tests start the program again afterwards.
    // Without this, closing the last window would make the application quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestSettings::init()
{
    // A new file every time: QSettings keeps what it read of a file, and a
    // rewrite within the same instant could go unnoticed.
    m_store = m_dir.filePath(QStringLiteral("korvanel-%1.ini").arg(++m_stores));
    // Points SettingsStore at this test's file before anything loads or saves; saveError and
    // userEnginesFollowTheBuiltInRows change the path again for their own run.
    SettingsStore::setFilePath(m_store);
    // In test mode, messages are checked through MessageBox::recordedTexts instead of waiting for
    // a user.
    MessageBox::setTestMode(true);
}

void TestSettings::cleanup()
{
    // Some tests already shut the program down themselves, so it is shut down here only while it
    // still runs.
    if (m_program.isUp())
        m_program.shutDown();
    MessageBox::setTestMode(false);
}

void TestSettings::writeStore(const QByteArray &lines)
{
    // Truncate drops anything an earlier write left in the same file.
    QFile file(m_store);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // In the file, QSettings writes the group "Maldreth Korvanel" with its space escaped as %20;
    // storedKeys and stored open the group by its unescaped name.
    file.write(QByteArray("[Maldreth%20Korvanel]\n") + lines);
}

QStringList TestSettings::storedKeys() const
{
    // A new QSettings on each call reads the file as it is now, not what an earlier instance has
    // cached.
    QSettings store(m_store, QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Maldreth Korvanel"));
    QStringList keys = store.childKeys();
    // Sorting makes the comparison with valueNames ignore the order in which the store wrote its
    // keys.
    keys.sort();
    return keys;
}

QString TestSettings::stored(const QString &name) const
{
    QSettings store(m_store, QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Maldreth Korvanel"));
    // toString() gives the text QSettings decoded, so a backslash pair in the file comes back as
    // one backslash.
    return store.contains(name) ? store.value(name).toString() : QStringLiteral("<absent>");
}

void TestSettings::emptyStoreGivesDefaults()
{
    // Start from non-default values so the checks below prove that load resets fields when the
    // file is missing, not just that it leaves them alone.
    Settings values = allSet(QStringLiteral("before"));
    // The file for this test has not been written, and a missing store is not an error: load
    // returns an empty message.
    QVERIFY(SettingsStore::load(values).isEmpty());
    QCOMPARE(values.UseProxy, false);
    QCOMPARE(values.Proxy, QString());
    QCOMPARE(values.ProxyPort, QStringLiteral("8080"));
    QCOMPARE(values.LocalMail, QString());
    QCOMPARE(values.MaxRedir, QStringLiteral("10"));
    QCOMPARE(values.Referer, QString());
    QCOMPARE(values.UserAgent, QStringLiteral("Maldreth Korvanel1.0"));
    QCOMPARE(values.Yellow, QStringLiteral("10"));
    QCOMPARE(values.OneRequest, false);
#ifdef Q_OS_WIN
    // The default root folder depends on the platform: a fixed drive path on Windows, and under
    // the home folder elsewhere.
    QCOMPARE(values.RootDir, QStringLiteral("c:\\found"));
#else
    QCOMPARE(values.RootDir, QDir::homePath() + QStringLiteral("/found"));
#endif
}

// Each row stores one or two lines, then reads back one field, compared as text through field().
void TestSettings::readingRules_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // An empty stored value is kept as empty and does not fall back to the default, unlike a key
    // that is missing.
    QTest::newRow("stored empty port stays empty")
        << QByteArray("ProxyPort=\n") << QStringLiteral("ProxyPort") << QString();
    QTest::newRow("stored empty agent stays empty")
        << QByteArray("UserAgent=\n") << QStringLiteral("UserAgent") << QString();
    // A missing key gets its default even when other keys are present.
    QTest::newRow("absent value beside others")
        << QByteArray("Proxy=host\n") << QStringLiteral("ProxyPort") << QStringLiteral("8080");
    QTest::newRow("letters kept as typed")
        << QByteArray("Yellow=abc\n") << QStringLiteral("Yellow") << QStringLiteral("abc");
    QTest::newRow("text with commas")
        << QByteArray("Referer=a, b\n") << QStringLiteral("Referer") << QStringLiteral("a, b");
    // The C++ literal writes two backslashes into the file at each place; QSettings reads each
    // pair back as one, giving c:\found\.
    QTest::newRow("root with backslashes")
        << QByteArray("RootDir=c:\\\\found\\\\\n") << QStringLiteral("RootDir")
        << QStringLiteral("c:\\found\\");
    // The switch is on for any non-zero number, including a number written with a leading "$" as
    // in the hex row. It is off for zero, for words, and for a quoted "1 " with a trailing blank.
    QTest::newRow("proxy switch 1")
        << QByteArray("UseProxy=1\n") << QStringLiteral("UseProxy") << QStringLiteral("1");
    QTest::newRow("proxy switch 2 is on")
        << QByteArray("UseProxy=2\n") << QStringLiteral("UseProxy") << QStringLiteral("1");
    QTest::newRow("proxy switch in hex")
        << QByteArray("UseProxy=$10\n") << QStringLiteral("UseProxy") << QStringLiteral("1");
    QTest::newRow("proxy switch 0")
        << QByteArray("UseProxy=0\n") << QStringLiteral("UseProxy") << QStringLiteral("0");
    QTest::newRow("proxy switch not a number")
        << QByteArray("UseProxy=yes\n") << QStringLiteral("UseProxy") << QStringLiteral("0");
    QTest::newRow("proxy switch with a blank after")
        << QByteArray("UseProxy=\"1 \"\n") << QStringLiteral("UseProxy") << QStringLiteral("0");
    // Stores that lack newer keys read as defaults with no error: Connections 1,
    // ConnectionsPerHost 2, OneRequest off.
    QTest::newRow("store from before the connections")
        << QByteArray("UseProxy=1\nRootDir=d\n") << QStringLiteral("Connections")
        << QStringLiteral("1");
    QTest::newRow("connections 16")
        << QByteArray("Connections=16\n") << QStringLiteral("Connections") << QStringLiteral("16");
    QTest::newRow("store from before the per-host limit")
        << QByteArray("Connections=4\n") << QStringLiteral("ConnectionsPerHost")
        << QStringLiteral("2");
    QTest::newRow("per host 1") << QByteArray("ConnectionsPerHost=1\n")
                                << QStringLiteral("ConnectionsPerHost") << QStringLiteral("1");
    // The blank before the digits does not stop the value from reading as 8.
    QTest::newRow("per host 8") << QByteArray("ConnectionsPerHost= 8\n")
                                << QStringLiteral("ConnectionsPerHost") << QStringLiteral("8");
    QTest::newRow("store from before one request")
        << QByteArray("UseProxy=1\nConnections=4\n") << QStringLiteral("OneRequest")
        << QStringLiteral("0");
    QTest::newRow("one request on")
        << QByteArray("OneRequest=1\n") << QStringLiteral("OneRequest") << QStringLiteral("1");
    QTest::newRow("one request not a number is off")
        << QByteArray("OneRequest=true\n") << QStringLiteral("OneRequest") << QStringLiteral("0");
}

void TestSettings::readingRules()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    writeStore(stored);
    Settings values = allSet(QStringLiteral("before"));
    // UseProxy starts as the opposite of the expected text, so each switch row proves that load
    // set it: it starts true when "0" is expected and false otherwise.
    values.UseProxy = expected == QLatin1String("0"); // the opposite of what is expected
    // On success load returns an empty message.
    QCOMPARE(SettingsStore::load(values), QString());
    QCOMPARE(field(values, name), expected);
}

void TestSettings::saveWritesEveryValueAsTyped()
{
    Settings values = allSet(QStringLiteral("typed"));
    // Save stores text fields as typed, with no check, so an invalid port is written as is.
    values.ProxyPort = QStringLiteral("not a port");
    // An empty field is still written as a key with an empty value, so stored() returns "" rather
    // than "<absent>".
    values.Referer.clear();
    QCOMPARE(SettingsStore::save(values), QString());
    QStringList expectedKeys = valueNames;
    expectedKeys.sort();
    // Exactly the thirteen keys and no others.
    QCOMPARE(storedKeys(), expectedKeys);
    QCOMPARE(stored(QStringLiteral("UseProxy")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("ProxyPort")), QStringLiteral("not a port"));
    QCOMPARE(stored(QStringLiteral("Referer")), QString());

    // Loading into the defaults, not into allSet values, means each field that matches must have
    // come from the file.
    Settings loaded = SettingsStore::defaults();
    QCOMPARE(SettingsStore::load(loaded), QString());
    for (const QString &name : valueNames)
        QCOMPARE(field(loaded, name), field(values, name));

    // A second save over the same file replaces the switch; the new value must reach the file as
    // "0".
    values.UseProxy = false;
    QCOMPARE(SettingsStore::save(values), QString());
    QCOMPARE(stored(QStringLiteral("UseProxy")), QStringLiteral("0"));
}

void TestSettings::loadErrors_data()
{
    // Kind 0 puts a folder where the file should be, kind 1 writes a file QSettings cannot parse,
    // and kind 2 writes a valid file with some values of the wrong type or range.
    QTest::addColumn<int>("kind"); // 0 unreadable, 1 damaged, 2 wrong kind of value
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("unreadable");

    // When the file cannot be read at all, every name is reported as failed, in the order of
    // valueNames.
    QTest::newRow("store cannot be read") << 0 << QByteArray() << valueNames;
    QTest::newRow("store is damaged") << 1 << QByteArray() << valueNames;
    // The values after a wrong one are read all the same.
    const QByteArray stored = "\nUseProxy=1\nProxy=p\nProxyPort=1\nLocalMail=m\nMaxRedir=3\n"
                              "Referer=r\nUserAgent=a\nYellow=7\nRootDir=d\nConnections=4\n"
                              "ConnectionsPerHost=3\nFallbackCharset=KOI8-R\nOneRequest=1\n";
    // The leading newline in stored lets loadErrors find each key, the first one too, by searching
    // for newline + name + "=". "@ByteArray(...)" is QSettings' form for byte data, not text, so
    // the text field rejects it.
    QTest::newRow("bytes where text belongs")
        << 2 << QByteArray(stored).replace("MaxRedir=3", "MaxRedir=@ByteArray(3)")
        << QStringList{QStringLiteral("MaxRedir")};
    // Failed names are reported in store order, and every other value is still read.
    QTest::newRow("two wrong values")
        << 2
        << QByteArray(stored)
               .replace("Proxy=p", "Proxy=@ByteArray(p)")
               .replace("RootDir=d", "RootDir=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)")
        << QStringList{QStringLiteral("Proxy"), QStringLiteral("RootDir")};
    // Connections must be a number from 1 to 16: "0" and "17" fail while the reading row with 16
    // passes. Unlike an empty ProxyPort, an empty value here counts as wrong.
    for (const QByteArray connections : {"abc", "0", "17", "@ByteArray(4)", ""})
        QTest::newRow(QByteArray("connections \"" + connections + '"').constData())
            << 2
            << QByteArray(stored).replace("Connections=4", QByteArray("Connections=" + connections))
            << QStringList{QStringLiteral("Connections")};
    // Out of range falls back to the default as the connections do.
    for (const QByteArray perHost : {"0", "9", "-2", "two", "@ByteArray(3)"})
        QTest::newRow(QByteArray("per host \"" + perHost + '"').constData())
            << 2
            << QByteArray(stored).replace("ConnectionsPerHost=3",
                                          QByteArray("ConnectionsPerHost=" + perHost))
            << QStringList{QStringLiteral("ConnectionsPerHost")};
    QTest::newRow("connections and per host both out of range")
        << 2
        << QByteArray(stored)
               .replace("Connections=4", "Connections=17")
               .replace("ConnectionsPerHost=3", "ConnectionsPerHost=99")
        << QStringList{QStringLiteral("Connections"), QStringLiteral("ConnectionsPerHost")};
    // Replacing "=KOI8-R" touches only the FallbackCharset line, since no other line in stored
    // holds that text.
    QTest::newRow("bytes for the fallback charset")
        << 2 << QByteArray(stored).replace("=KOI8-R", "=@ByteArray(KOI8-R)")
        << QStringList{QStringLiteral("FallbackCharset")};
}

void TestSettings::loadErrors()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, unreadable);

    if (kind == 0) {
        // A folder at the store path makes opening the file fail.
        QVERIFY(QDir().mkpath(m_store));
    } else if (kind == 1) {
        QFile file(m_store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The group header has no closing bracket, and the key is made of bytes that are not text,
        // so QSettings reports a format error.
        file.write("[Maldreth%20Korvanel\nProxy=x\n\xff\xfe=1\n");
    } else {
        writeStore(lines);
    }

    Settings values = allSet(QStringLiteral("before"));
    QStringList failed;
    // The optional list collects the names of the values that could not be read.
    const QString error = SettingsStore::load(values, &failed);
    // The folder from kind 0 is removed before any check, because a failing QCOMPARE returns early
    // and would otherwise leave it behind.
    QDir(m_store).removeRecursively();
    QVERIFY2(error.contains(m_store), qPrintable(error));
    QCOMPARE(failed, unreadable);
    for (const QString &name : unreadable)
        QVERIFY2(kind != 2 || error.contains(name), qPrintable(error));
    const Settings fallback = SettingsStore::defaults();
    for (const QString &name : valueNames) {
        // A failed value gets its default, not the allSet value it held before the load.
        if (unreadable.contains(name)) {
            QCOMPARE(field(values, name), field(fallback, name));
            continue;
        }
        // Read as stored: the line's text after "=".
        const QByteArray line =
            lines.mid(lines.indexOf(QByteArray('\n' + name.toLatin1() + '=')) + 1);
        QCOMPARE(field(values, name),
                 QString::fromLatin1(line.left(line.indexOf('\n')).mid(name.size() + 1)));
    }
}

void TestSettings::saveError()
{
    // A file stands where the store's folder would be.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    // An empty file named "blocker" means the store's folder path cannot be created.
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Only this test uses this path; the next init() sets the normal one again.
    SettingsStore::setFilePath(blocker + QStringLiteral("/korvanel.ini"));
    const QString error = SettingsStore::save(allSet(QStringLiteral("x")));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(blocker), qPrintable(error));
}

void TestSettings::liveSettingsTellTheirChanges()
{
    LiveSettings live;
    // A new LiveSettings starts from the store defaults without loading a file.
    QCOMPARE(live.values(), SettingsStore::defaults());
    QSignalSpy changed(&live, &LiveSettings::changed);
    Settings values = live.values();
    // Setting values equal to the current ones emits no change.
    live.set(values);
    QCOMPARE(changed.count(), 0);
    // Each set that differs emits changed exactly once, whichever field differs.
    values.Connections = maxConnections;
    live.set(values);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(live.values().Connections, maxConnections);
    values.Referer = QStringLiteral("r");
    live.set(values);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(live.values(), values);
}

void TestSettings::startUpLoadsAndShutdownSaves()
{
    // A switch stored as 2, an empty port and letters in Yellow, all kept by startUp as the
    // reading rules say.
    writeStore("UseProxy=2\nProxyPort=\nYellow=abc\n");
    m_program.startUp();
    const QPointer<TfrmMain> main = &m_program.mainWindow();
    const QPointer<TfrmSettings> dialog = control<TfrmSettings>("frmSettings");
    QVERIFY(dialog);
    QVERIFY(!dialog->isVisible());
    const Settings &live = m_program.settings().values();
    // Keys absent from the file (MaxRedir, UserAgent, Proxy) get their defaults.
    QVERIFY(live.UseProxy);
    QCOMPARE(live.ProxyPort, QString());
    QCOMPARE(live.Yellow, QStringLiteral("abc"));
    QCOMPARE(live.MaxRedir, QStringLiteral("10"));
    QCOMPARE(live.UserAgent, QStringLiteral("Maldreth Korvanel1.0"));
    QCOMPARE(live.Proxy, QString());

    m_program.shutDown();
    // shutDown destroys the main window and the dialog, which is what clears both QPointers.
    QVERIFY(!main && !dialog);
    QCOMPARE(storedKeys().size(), valueNames.size());
    // Shutdown writes all thirteen keys, including defaults that were never in the file. The
    // switch stored as 2 is written back as 1.
    QCOMPARE(stored(QStringLiteral("UseProxy")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("ProxyPort")), QString());
    QCOMPARE(stored(QStringLiteral("Yellow")), QStringLiteral("abc"));
    QCOMPARE(stored(QStringLiteral("MaxRedir")), QStringLiteral("10"));
}

void TestSettings::dialogAnswers_data()
{
    // The first two ways accept the dialog and keep the edits; the last three drop them.
    QTest::addColumn<int>("how"); // 0 Enter, 1 Ok, 2 Esc, 3 close box, 4 Cancel
    QTest::addColumn<bool>("kept");
    QTest::newRow("Enter") << 0 << true;
    QTest::newRow("Ok") << 1 << true;
    QTest::newRow("Esc") << 2 << false;
    QTest::newRow("close box") << 3 << false;
    QTest::newRow("Cancel") << 4 << false;
}

void TestSettings::dialogAnswers()
{
    QFETCH(int, how);
    QFETCH(bool, kept);

    // The dialog must first show the stored proxy, so the check on shown proves it was filled from
    // the live settings.
    writeStore("Proxy=stored\nUseProxy=0\n");
    m_program.startUp();
    TfrmMain &main = m_program.mainWindow();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TfrmSettings *settingsDialog = control<TfrmSettings>("frmSettings");
    auto *edProxy = control<QLineEdit>("edProxy");
    auto *cbUseProxy = control<QCheckBox>("cbUseProxy");
    QVERIFY(settingsDialog && edProxy && cbUseProxy);
    QSignalSpy changed(&m_program.settings(), &LiveSettings::changed);

    QString shown;
    // The callback is set up before the action fires; it edits the fields and answers the dialog
    // in the chosen way, and trigger() returns only after that, as the checks after it show.
    whenModal([&](QWidget *dialog) {
        QCOMPARE(dialog, settingsDialog);
        shown = edProxy->text();
        edProxy->setText(QStringLiteral("typed"));
        cbUseProxy->setChecked(true);
        switch (how) {
        case 0:
            QTest::keyClick(edProxy, Qt::Key_Return);
            break;
        case 1:
            QTest::mouseClick(control<QPushButton>("btnOk"), Qt::LeftButton);
            break;
        case 2:
            QTest::keyClick(edProxy, Qt::Key_Escape);
            break;
        case 3:
            dialog->close();
            break;
        default:
            QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
        }
    });
    // The Settings1 action shows the dialog modally; its answer decides what the checks below
    // find.
    control<QAction>("Settings1")->trigger();
    QVERIFY(!settingsDialog->isVisible());
    QCOMPARE(shown, QStringLiteral("stored"));

    const QString expected = kept ? QStringLiteral("typed") : QStringLiteral("stored");
    QCOMPARE(m_program.settings().values().Proxy, expected);
    QCOMPARE(m_program.settings().values().UseProxy, kept);
    QCOMPARE(changed.count(), kept ? 1 : 0);
    QCOMPARE(main.currentSettings().Proxy, expected);
    // A kept answer is written to the store at once, before any shutdown; a dropped one leaves the
    // file as it was.
    QCOMPARE(stored(QStringLiteral("Proxy")), expected);
    QCOMPARE(stored(QStringLiteral("UseProxy")), kept ? QStringLiteral("1") : QStringLiteral("0"));

    // Shown again, the dialog starts from the live settings: what Cancel
    // dropped is gone.
    bool shownUseProxy = !kept;
    // Showing the dialog again proves it is filled from the live settings each time, so edits that
    // were cancelled do not reappear.
    whenModal([&](QWidget *) {
        shown = edProxy->text();
        shownUseProxy = cbUseProxy->isChecked();
        QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    });
    control<QAction>("Settings1")->trigger();
    QCOMPARE(shown, expected);
    QCOMPARE(shownUseProxy, kept);
}

void TestSettings::okWithoutChangesWritesEveryValue()
{
    m_program.startUp();
    m_program.mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program.mainWindow()));
    // No file exists yet, so everything written below comes from pressing Ok.
    QVERIFY(!QFile::exists(m_store));

    whenModal(
        [this](QWidget *) { QTest::mouseClick(control<QPushButton>("btnOk"), Qt::LeftButton); });
    control<QAction>("Settings1")->trigger();
    // Ok writes every key even when nothing changed, default values included.
    QCOMPARE(storedKeys().size(), valueNames.size());
    QCOMPARE(stored(QStringLiteral("UserAgent")), QStringLiteral("Maldreth Korvanel1.0"));
    QCOMPARE(stored(QStringLiteral("ProxyPort")), QStringLiteral("8080"));
}

void TestSettings::storeErrorsAreShownAndTheProgramGoesOn()
{
    // A folder at the store path makes both reading and writing fail.
    QVERIFY(QDir().mkpath(m_store));
    m_program.startUp();
    const QPointer<TfrmMain> main = &m_program.mainWindow();
    QVERIFY(control<TfrmAbout>("frmAbout") && control<TfrmSettings>("frmSettings"));
    // The read failure gives exactly one message, naming the store file. Startup still builds the
    // dialogs and uses the defaults.
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY(MessageBox::recordedTexts().first().contains(m_store));
    // Nothing could be read: the settings are the defaults.
    const Settings &live = m_program.settings().values();
    QCOMPARE(live.UserAgent, QStringLiteral("Maldreth Korvanel1.0"));
    QCOMPARE(live.RootDir, SettingsStore::defaults().RootDir);
    QVERIFY(!live.UseProxy);

    // A changed value is written, and the failure to write it is shown.
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // With one value changed, shutDown tries to save and reports the write failure as a second
    // message.
    m_program.changeSettings([](Settings &values) { values.Proxy = QStringLiteral("typed"); });
    m_program.shutDown();
    QCOMPARE(MessageBox::recordedTexts().size(), 2);
    QVERIFY(MessageBox::recordedTexts().last().contains(m_store));
    QVERIFY(!main);
    QDir(m_store).removeRecursively();
}

void TestSettings::unreadableValueIsLeftAsStored()
{
    // Only MaxRedir is unreadable; the lines after it must still be read.
    writeStore("UseProxy=1\nProxy=p\nMaxRedir=@ByteArray(3)\nReferer=r\nRootDir=/saved/here\n");
    m_program.startUp();
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY2(MessageBox::recordedTexts().first().contains(QStringLiteral("MaxRedir")),
             qPrintable(MessageBox::recordedTexts().first()));
    // Its default; the values after it as stored.
    QCOMPARE(m_program.settings().values().MaxRedir, QStringLiteral("10"));
    // Yellow is not in the file at all, so it takes its default too.
    QCOMPARE(m_program.settings().values().Referer, QStringLiteral("r"));
    QCOMPARE(m_program.settings().values().RootDir, QStringLiteral("/saved/here"));
    QCOMPARE(m_program.settings().values().Yellow, QStringLiteral("10"));

    // Closing writes the others and leaves the unreadable one alone.
    m_program.changeSettings([](Settings &values) { values.Referer = QStringLiteral("r2"); });
    m_program.shutDown();
    // Reads the raw file, because stored() would decode the @ByteArray form through QSettings and
    // hide how the line was written.
    const auto storeText = [this] {
        QFile file(m_store);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The unreadable value keeps its raw line, because the live default was never changed. Changed
    // values, and defaults for keys that were missing, are written.
    QVERIFY2(storeText().contains("MaxRedir=@ByteArray(3)"), storeText().constData());
    QCOMPARE(stored(QStringLiteral("RootDir")), QStringLiteral("/saved/here"));
    QCOMPARE(stored(QStringLiteral("Referer")), QStringLiteral("r2"));
    QCOMPARE(stored(QStringLiteral("Yellow")), QStringLiteral("10"));

    // Once the user changes it, it is written like any other.
    m_program.startUp();
    // After the first restart MaxRedir is still unreadable and still shows the default until
    // changed.
    QCOMPARE(m_program.settings().values().MaxRedir, QStringLiteral("10"));
    m_program.changeSettings([](Settings &values) { values.MaxRedir = QStringLiteral("5"); });
    m_program.shutDown();
    QVERIFY2(!storeText().contains("@ByteArray"), storeText().constData());
    QCOMPARE(stored(QStringLiteral("MaxRedir")), QStringLiteral("5"));
    MessageBox::clearRecordedTexts();
    m_program.startUp();
    // Once the value has been rewritten as text, startUp reports nothing.
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    QCOMPARE(m_program.settings().values().MaxRedir, QStringLiteral("5"));
}

void TestSettings::connectionsInTheDialog()
{
    // A store from before the setting: 1, without a message.
    writeStore("UseProxy=1\nProxy=p\n");
    // A store without Connections is not an error, so no message is shown.
    m_program.startUp();
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    QCOMPARE(m_program.settings().values().Connections, 1);
    auto *seConnections = control<QSpinBox>("seConnections");
    QVERIFY(seConnections);
    // The spin box ranges match the ranges load accepts: 1 to 16 and 1 to 8.
    QCOMPARE(seConnections->minimum(), 1);
    QCOMPARE(seConnections->maximum(), 16);
    // The per-host limit sits beside it, under its own label.
    auto *perHost = control<QSpinBox>("seConnectionsPerHost");
    QVERIFY(perHost);
    QCOMPARE(perHost->minimum(), 1);
    QCOMPARE(perHost->maximum(), 8);
    QCOMPARE(perHost->parentWidget(), seConnections->parentWidget());
    auto *perHostLabel = control<QLabel>("connectionsPerHostLabel");
    QVERIFY(perHostLabel);
    QCOMPARE(perHostLabel->text(), QStringLiteral("Connections per host:"));
    // The label is tied to the per-host spin box as its buddy.
    QCOMPARE(perHostLabel->buddy(), perHost);
    QCOMPARE(m_program.settings().values().ConnectionsPerHost, 2);
    m_program.shutDown();
    QCOMPARE(stored(QStringLiteral("Connections")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("ConnectionsPerHost")), QStringLiteral("2"));

    // A damaged one shows 1, is named, and stays as stored until changed.
    init();
    // The message list is cleared by hand, since messages from the first part of the test would
    // otherwise still count.
    MessageBox::clearRecordedTexts();
    // Both values are out of range: one message names both, the live values fall back to 1 and 2,
    // and shutDown leaves both raw values in the file.
    writeStore("Connections=99\nConnectionsPerHost=9\n");
    m_program.startUp();
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY(MessageBox::recordedTexts().first().contains(QStringLiteral("Connections")));
    QVERIFY(MessageBox::recordedTexts().first().contains(QStringLiteral("ConnectionsPerHost")));
    QCOMPARE(m_program.settings().values().Connections, 1);
    QCOMPARE(m_program.settings().values().ConnectionsPerHost, 2);
    m_program.shutDown();
    QCOMPARE(stored(QStringLiteral("Connections")), QStringLiteral("99"));
    QCOMPARE(stored(QStringLiteral("ConnectionsPerHost")), QStringLiteral("9"));

    // Changed in the dialog, it is live once Ok is pressed.
    m_program.startUp();
    // This startup reads the same out-of-range store again, so the dialog opens with the defaults
    // 1 and 2.
    m_program.mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program.mainWindow()));
    int shown = 0;
    int shownPerHost = 0;
    whenModal([this, &shown, &shownPerHost](QWidget *) {
        auto *spin = control<QSpinBox>("seConnections");
        shown = spin->value();
        spin->setValue(8);
        auto *perHostSpin = control<QSpinBox>("seConnectionsPerHost");
        shownPerHost = perHostSpin->value();
        perHostSpin->setValue(1);
        // Moving a spin box does not change the live settings; only Ok applies them.
        QCOMPARE(m_program.settings().values().Connections, 1);
        QCOMPARE(m_program.settings().values().ConnectionsPerHost, 2);
        QTest::mouseClick(control<QPushButton>("btnOk"), Qt::LeftButton);
    });
    control<QAction>("Settings1")->trigger();
    // The dialog showed the fallback values, not the stored 99 and 9.
    QCOMPARE(shown, 1);
    QCOMPARE(shownPerHost, 2);
    QCOMPARE(m_program.settings().values().Connections, 8);
    QCOMPARE(m_program.mainWindow().currentSettings().Connections, 8);
    QCOMPARE(m_program.mainWindow().currentSettings().ConnectionsPerHost, 1);
    m_program.shutDown();
    QCOMPARE(stored(QStringLiteral("Connections")), QStringLiteral("8"));
    QCOMPARE(stored(QStringLiteral("ConnectionsPerHost")), QStringLiteral("1"));
}

// The dialog keeps only a label that names a charset; the run reads pages
// that tell none in it.
void TestSettings::fallbackCharsetInTheDialog()
{
    // Without a stored value, the fallback charset is the one systemFallbackCharset() gives.
    m_program.startUp();
    QCOMPARE(m_program.settings().values().FallbackCharset,
             QString::fromLatin1(systemFallbackCharset()));
    m_program.mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program.mainWindow()));
    bool refused = false;
    whenModal([this, &refused](QWidget *) {
        auto *combo = control<QComboBox>("cbFallbackCharset");
        auto *ok = control<QPushButton>("btnOk");
        // A name the program cannot resolve disables Ok while it is typed.
        combo->setEditText(QStringLiteral("x-no-such-thing"));
        refused = !ok->isEnabled();
        // Blanks around the name are trimmed: the live and stored value is "cp1251".
        combo->setEditText(QStringLiteral(" cp1251 "));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    control<QAction>("Settings1")->trigger();
    QVERIFY(refused);
    QCOMPARE(m_program.settings().values().FallbackCharset, QStringLiteral("cp1251"));
    // fallbackCharset() resolves the stored alias to the codec's own name, here "windows-1251".
    QCOMPARE(fallbackCharset(m_program.mainWindow().currentSettings()), QByteArray("windows-1251"));
    m_program.shutDown();
    QCOMPARE(stored(QStringLiteral("FallbackCharset")), QStringLiteral("cp1251"));
}

void TestSettings::oneRequestInTheDialog()
{
    m_program.startUp();
    m_program.mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program.mainWindow()));
    // Starts as the opposite of what is expected, so the check only passes if the callback read
    // the box.
    bool shown = true;
    QString label;
    whenModal([&](QWidget *) {
        auto *box = control<QCheckBox>("cbOneRequest");
        shown = box->isChecked();
        label = box->text();
        box->setChecked(true);
        // Ticking the box does not change the live value before Ok.
        QCOMPARE(m_program.settings().values().OneRequest, false);
        QTest::mouseClick(control<QPushButton>("btnOk"), Qt::LeftButton);
    });
    control<QAction>("Settings1")->trigger();
    QVERIFY(!shown);
    QCOMPARE(label, QStringLiteral("Size from the download itself"));
    QVERIFY(m_program.mainWindow().currentSettings().OneRequest);
    m_program.shutDown();
    QCOMPARE(stored(QStringLiteral("OneRequest")), QStringLiteral("1"));

    // Read back on the next start, the box shows it.
    m_program.startUp();
    // The second run shows the box as ticked, proving the value stored as "1" was read back.
    m_program.mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program.mainWindow()));
    whenModal([&](QWidget *) {
        shown = control<QCheckBox>("cbOneRequest")->isChecked();
        QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    });
    control<QAction>("Settings1")->trigger();
    QVERIFY(shown);
}

void TestSettings::proxyTheDialogRefuses_data()
{
    QTest::addColumn<bool>("useProxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("refused");
    // Each row sets the proxy switch, host and port, and says whether the dialog must refuse them.
    QTest::newRow("address") << true << QStringLiteral("127.0.0.1") << QStringLiteral("27699")
                             << false;
    QTest::newRow("host name, lowest port")
        << true << QStringLiteral("proxy.example") << QStringLiteral("1") << false;
    QTest::newRow("highest port") << true << QStringLiteral("proxy.example")
                                  << QStringLiteral("65535") << false;
    // Not a number: the default port, as ever.
    QTest::newRow("port in letters")
        << true << QStringLiteral("proxy.example") << QStringLiteral("abc") << false;
    // A port in letters or an empty port is accepted, and the default port is used for it.
    QTest::newRow("empty port") << true << QStringLiteral("proxy.example") << QString() << false;
    // A host made only of digits, or one with blanks, is refused.
    QTest::newRow("digits only") << true << QStringLiteral("27699") << QStringLiteral("8080")
                                 << true;
    QTest::newRow("blank inside") << true << QStringLiteral("proxy example")
                                  << QStringLiteral("8080") << true;
    QTest::newRow("blank before") << true << QStringLiteral(" proxy.example")
                                  << QStringLiteral("8080") << true;
    // Ports must be from 1 to 65535; $10000 is hexadecimal for 65536, one past the top.
    QTest::newRow("port 0") << true << QStringLiteral("proxy.example") << QStringLiteral("0")
                            << true;
    QTest::newRow("port 65536") << true << QStringLiteral("proxy.example")
                                << QStringLiteral("65536") << true;
    QTest::newRow("negative port")
        << true << QStringLiteral("proxy.example") << QStringLiteral("-80") << true;
    QTest::newRow("hexadecimal port over the range")
        << true << QStringLiteral("proxy.example") << QStringLiteral("$10000") << true;
    // Unused values are not held against the user.
    QTest::newRow("proxy off") << false << QStringLiteral("27699") << QStringLiteral("0") << false;
}

// While the proxy is on, the dialog keeps only a host and port it can
// reach, and says why it refuses.
void TestSettings::proxyTheDialogRefuses()
{
    // Each row opens the dialog on a fresh program with a fresh store.
    QFETCH(bool, useProxy);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, refused);
    m_program.startUp();
    m_program.mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_program.mainWindow()));
    // Starts as the expected answer; the callback overwrites it with what the dialog shows.
    bool okOffered = !refused;
    QString problem;
    whenModal([&](QWidget *) {
        control<QCheckBox>("cbUseProxy")->setChecked(useProxy);
        control<QLineEdit>("edProxy")->setText(host);
        control<QLineEdit>("edProxyPort")->setText(port);
        // Ok is disabled while refused, and lbProxyProblem is shown with the reason.
        okOffered = control<QPushButton>("btnOk")->isEnabled();
        auto *said = control<QLabel>("lbProxyProblem");
        problem = said->isHidden() ? QString() : said->text();
        // Enter does not get past a refusal either.
        QTest::keyClick(control<QLineEdit>("edProxy"), Qt::Key_Return);
        // Enter closes an accepted dialog. If Cancel is still visible, Enter was refused and the
        // dialog is closed with Cancel.
        if (control<QPushButton>("btnCancel")->isVisible())
            QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    });
    // After this, Proxy holds the typed host only when it was accepted, so the "proxy off" row
    // also keeps its digit-only host.
    control<QAction>("Settings1")->trigger();
    QCOMPARE(okOffered, !refused);
    QCOMPARE(problem.isEmpty(), !refused);
    // Kept only when not refused.
    QCOMPARE(m_program.settings().values().Proxy == host, !refused);
}

void TestSettings::userEnginesFollowTheBuiltInRows()
{
    // Beside the settings file, in a folder of its own for this test.
    const QString folder = m_dir.filePath(QStringLiteral("engines"));
    // The settings file is pointed into this folder so that engines.json beside it belongs to this
    // test alone.
    QVERIFY(QDir().mkpath(folder));
    SettingsStore::setFilePath(folder + QStringLiteral("/korvanel.ini"));
    const QString path = folder + QStringLiteral("/engines.json");
    // One valid user entry and one whose queryPrefix is a number instead of text.
    const QByteArray content =
        R"({"version": 1, "engines": [{"name": "Mine", "queryPrefix": "http://m.example/?q=",
            "linkPattern": "a*b#c*d"}, {"name": "Broken", "queryPrefix": 7}]})";
    const auto fileText = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    m_program.startUp();
    EngineTableModel &engines = m_program.mainWindow().engines();
    // The valid user entry follows the built-in rows at index 7, with Rambler at index 6. The
    // broken entry gets no row and is reported once, with the file path, its position, its name
    // and the field.
    QCOMPARE(engines.rowCount(), 8);
    QCOMPARE(engines.engine(6).name, QByteArray("Rambler"));
    QCOMPARE(engines.engine(7).name, QByteArray("Mine"));
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    const QString message = MessageBox::recordedTexts().first();
    QVERIFY2(message.contains(path) &&
                 message.contains(QStringLiteral("entry 2 (\"Broken\"): \"queryPrefix\"")),
             qPrintable(message));

    // Unchanged, the file is not written.
    m_program.shutDown();
    // When nothing changed, shutDown leaves the engines file byte for byte as written.
    QCOMPARE(fileText(), content);

    // A tick and a count are kept, and so is the broken entry.
    m_program.startUp();
    // The tick and the result count on the user row are written at shutdown and read back on the
    // next start.
    m_program.mainWindow().engines().setTicked(7, true);
    m_program.mainWindow().engines().setResultCount(7, "30");
    m_program.shutDown();
    m_program.startUp();
    QCOMPARE(m_program.mainWindow().engines().engine(7).ticked, true);
    QCOMPARE(m_program.mainWindow().engines().engine(7).resultCount, QByteArray("30"));
    QVERIFY(fileText().contains("\"Broken\""));
    // The broken entry is kept in the file, so each of the three startups reports it again, giving
    // three recorded messages.
    QCOMPARE(MessageBox::recordedTexts().size(), 3);
}

// Creates the application object and runs each private slot as a test, with the _data slots
// supplying rows.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
