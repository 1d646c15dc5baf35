#include "keychain/DesktopSecretStore.h"
#include "platform/SafeFile.h"
#include "platform/SecretStore.h"
#include "support/UnblockingFifo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray storedValue = "s3cr3t-stored-value";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// An environment variable set or unset for one scope.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, std::optional<QByteArray> value)
        : m_name(name),
          m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(m_old); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QByteArray> m_old;
};

} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileStoreKeepsValues();
    void fileIsTheOwnersAloneUnderAnyUmask();
    void refusedFiles_data();
    void refusedFiles();
    void fileOfAnotherUserIsRefused();
    void namesAndValues_data();
    void namesAndValues();
    void readSecretsGivesValuesOrMissing();
    void withoutSessionBusTheFileServesAtOnce_data();
    void withoutSessionBusTheFileServesAtOnce();
    void valueHeldByAnUnreachableStore();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("secrets.json")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSecretStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestSecretStore::fileStoreKeepsValues()
{
    FileSecretStore store(path());
    QCOMPARE(QCoro::waitFor(store.names()).names, QByteArrayList());
    QCOMPARE(QCoro::waitFor(store.read("KEY")).status, SecretAnswer::Status::Missing);

    for (const auto &[name, value] : {std::pair<QByteArray, QByteArray>{"KEY", "first"},
                                      {"app.id-2", "zwei"},
                                      {"KEY", "second"}}) {
        const SecretAnswer written = QCoro::waitFor(store.write(name, value));
        QCOMPARE(written.status, SecretAnswer::Status::Done);
        QCOMPARE(written.where, path());
    }
    // A new store reads what the file holds.
    FileSecretStore again(path());
    const SecretAnswer read = QCoro::waitFor(again.read("KEY"));
    QCOMPARE(read.status, SecretAnswer::Status::Done);
    QCOMPARE(read.value, QByteArray("second"));
    QCOMPARE(QCoro::waitFor(again.names()).names, (QByteArrayList{"KEY", "app.id-2"}));

    QCOMPARE(QCoro::waitFor(again.remove("KEY")).status, SecretAnswer::Status::Done);
    QCOMPARE(QCoro::waitFor(again.remove("KEY")).status, SecretAnswer::Status::Missing);
    QCOMPARE(QCoro::waitFor(again.read("KEY")).status, SecretAnswer::Status::Missing);
    QCOMPARE(QCoro::waitFor(again.read("app.id-2")).value, QByteArray("zwei"));
    QCOMPARE(modeOf(path()), mode_t(0600));
}

void TestSecretStore::fileIsTheOwnersAloneUnderAnyUmask()
{
    const mode_t old = ::umask(0);
    FileSecretStore store(path());
    QString temporaryMode;
    SafeFile::setBeforeRenameHook([&](const QString &) {
        for (const QFileInfo &entry : QDir(m_dir->path()).entryInfoList(QDir::Hidden | QDir::Files))
            temporaryMode += QString::number(modeOf(entry.filePath()), 8);
    });
    const SecretAnswer written = QCoro::waitFor(store.write("KEY", "value"));
    SafeFile::setBeforeRenameHook({});
    ::umask(old);
    QCOMPARE(written.status, SecretAnswer::Status::Done);
    QCOMPARE(temporaryMode, QStringLiteral("600"));
    QCOMPARE(modeOf(path()), mode_t(0600));
}

void TestSecretStore::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("told");

    QTest::newRow("readable by the group") << QByteArray("0640") << QStringLiteral("chmod 600");
    QTest::newRow("readable by others") << QByteArray("0604") << QStringLiteral("chmod 600");
    QTest::newRow("writable by others") << QByteArray("0602") << QStringLiteral("chmod 600");
    QTest::newRow("a link to a private file") << QByteArray("link") << QStringLiteral("a link");
    QTest::newRow("a folder") << QByteArray("folder") << QStringLiteral("not a file");
    QTest::newRow("a pipe") << QByteArray("pipe") << QStringLiteral("not a file");
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"values\": {\"K\": \"s3cr3t-")
                              << QStringLiteral("damaged");
    QTest::newRow("another version")
        << QByteArray("{\"version\": 2, \"values\": {\"K\": \"s3cr3t-stored-value\"}}")
        << QStringLiteral("damaged");
    QTest::newRow("a bad name")
        << QByteArray("{\"version\": 1, \"values\": {\"K Y\": \"s3cr3t-stored-value\"}}")
        << QStringLiteral("damaged");
}

// Nothing is read from, or written to, a file that others may read or
// change or that is not a plain file of the user's; no text shows a value.
void TestSecretStore::refusedFiles()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, told);
    const QString privateFile = m_dir->filePath(QStringLiteral("elsewhere.json"));
    {
        FileSecretStore elsewhere(privateFile);
        QCOMPARE(QCoro::waitFor(elsewhere.write("K", storedValue)).status,
                 SecretAnswer::Status::Done);
    }
    std::optional<UnblockingFifo> fifo;
    if (kind.startsWith('0')) {
        QVERIFY(QFile::copy(privateFile, path()));
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), kind.toUInt(nullptr, 8)) == 0);
    } else if (kind == "link") {
        QVERIFY(QFile::link(privateFile, path()));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path()));
    } else if (kind == "pipe") {
        fifo.emplace(path());
    } else {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kind);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    const QByteArray before = readAll(privateFile);

    FileSecretStore store(path());
    for (const SecretAnswer &answer :
         {QCoro::waitFor(store.read("K")), QCoro::waitFor(store.write("K", "new-value")),
          QCoro::waitFor(store.names()), QCoro::waitFor(store.remove("K"))}) {
        QCOMPARE(answer.status, SecretAnswer::Status::Failed);
        QVERIFY2(answer.error.contains(told) && answer.error.contains(path()),
                 qPrintable(answer.error));
        QVERIFY(!answer.error.contains(QLatin1String(storedValue)));
        QVERIFY(!answer.error.contains(QLatin1String("new-value")));
        QVERIFY(answer.value.isEmpty() && answer.names.isEmpty());
    }
    QCOMPARE(readAll(privateFile), before);
    if (kind == "link")
        QVERIFY(QFileInfo(path()).isSymLink());
    if (fifo)
        QVERIFY(!fifo->wasWaitedOn());
}

void TestSecretStore::fileOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("only the superuser can give a file to another user");
    FileSecretStore store(path());
    QCOMPARE(QCoro::waitFor(store.write("K", storedValue)).status, SecretAnswer::Status::Done);
    QVERIFY(::chown(QFile::encodeName(path()).constData(), 65534, 65534) == 0);
    const SecretAnswer answer = QCoro::waitFor(store.read("K"));
    QCOMPARE(answer.status, SecretAnswer::Status::Failed);
    QVERIFY2(answer.error.contains(QLatin1String("another user")), qPrintable(answer.error));
}

void TestSecretStore::namesAndValues_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("problem"); // empty: stored

    QTest::newRow("key of every allowed kind")
        << QByteArray("Api_key-2.x") << QByteArray("a1B2-c3_d4.e5~f6+/=") << QString();
    QTest::newRow("UTF-8 value") << QByteArray("K") << QByteArray("cl\xc3\xa9-123") << QString();
    QTest::newRow("longest value")
        << QByteArray("K") << QByteArray(maxSecretValueSize, 'v') << QString();
    QTest::newRow("longest name") << QByteArray(100, 'n') << QByteArray("v") << QString();
    QTest::newRow("name too long")
        << QByteArray(101, 'n') << QByteArray("v") << QStringLiteral("not a secret's name");
    QTest::newRow("name with a space")
        << QByteArray("A B") << QByteArray("v") << QStringLiteral("not a secret's name");
    QTest::newRow("name with braces")
        << QByteArray("A}") << QByteArray("v") << QStringLiteral("not a secret's name");
    QTest::newRow("empty name") << QByteArray() << QByteArray("v")
                                << QStringLiteral("not a secret's name");
    QTest::newRow("empty value") << QByteArray("K") << QByteArray() << QStringLiteral("empty");
    QTest::newRow("value too long") << QByteArray("K") << QByteArray(maxSecretValueSize + 1, 'v')
                                    << QStringLiteral("longer than 4096 bytes");
    QTest::newRow("line break, a header's end")
        << QByteArray("K") << QByteArray("s3cr3t\r\nX-Evil: 1") << QStringLiteral("control");
    QTest::newRow("tab") << QByteArray("K") << QByteArray("s3cr3t\tx") << QStringLiteral("control");
    QTest::newRow("delete") << QByteArray("K") << QByteArray("s3cr3t\x7f")
                            << QStringLiteral("control");
    QTest::newRow("not UTF-8") << QByteArray("K") << QByteArray("s3cr3t\xff")
                               << QStringLiteral("not UTF-8");
}

void TestSecretStore::namesAndValues()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QString, problem);
    FileSecretStore store(path());
    const SecretAnswer written = QCoro::waitFor(store.write(name, value));
    if (problem.isEmpty()) {
        QCOMPARE(written.status, SecretAnswer::Status::Done);
        QCOMPARE(QCoro::waitFor(FileSecretStore(path()).read(name)).value, value);
        return;
    }
    QCOMPARE(written.status, SecretAnswer::Status::Failed);
    QVERIFY2(written.error.contains(problem), qPrintable(written.error));
    QVERIFY(!written.error.contains(QLatin1String("s3cr3t")));
    QVERIFY(!QFile::exists(path()));
}

void TestSecretStore::readSecretsGivesValuesOrMissing()
{
    FileSecretStore store(path());
    QCOMPARE(QCoro::waitFor(store.write("A", "value-a")).status, SecretAnswer::Status::Done);
    QCOMPARE(QCoro::waitFor(store.write("B", "value-b")).status, SecretAnswer::Status::Done);
    SecretLookup lookup = QCoro::waitFor(readSecrets(store, {"A", "C", "A", "B"}));
    QCOMPARE(lookup.values, (QHash<QByteArray, QByteArray>{{"A", "value-a"}, {"B", "value-b"}}));
    QCOMPARE(lookup.missing, QByteArrayList{"C"});
    QVERIFY(lookup.errors.isEmpty());

    QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0644) == 0);
    lookup = QCoro::waitFor(readSecrets(store, {"A", "B"}));
    QVERIFY(lookup.values.isEmpty());
    QCOMPARE(lookup.missing, (QByteArrayList{"A", "B"}));
    QVERIFY(!lookup.errors.isEmpty() && lookup.errors.first().contains(QLatin1String("chmod")));
}

void TestSecretStore::withoutSessionBusTheFileServesAtOnce_data()
{
    QTest::addColumn<std::optional<QByteArray>>("address");
    QTest::newRow("no bus address") << std::optional<QByteArray>();
    QTest::newRow("an address where no bus listens")
        << std::optional<QByteArray>("unix:path=/nonexistent/korvanel-test-bus");
}

// As on a server or in CI: the value goes into the file, which the answer
// names, and nothing waits.
void TestSecretStore::withoutSessionBusTheFileServesAtOnce()
{
    QFETCH(std::optional<QByteArray>, address);
    const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", address);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    DesktopSecretStore store(path());
    QElapsedTimer timer;
    timer.start();
    const SecretAnswer written = QCoro::waitFor(store.write("KEY", storedValue));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(written.status, SecretAnswer::Status::Done);
    QCOMPARE(written.where, path());
    QVERIFY2(written.error.contains(QLatin1String("no credential store answered")),
             qPrintable(written.error));
    QCOMPARE(modeOf(path()), mode_t(0600));
    QVERIFY(readAll(path()).contains(storedValue));

    const SecretAnswer read = QCoro::waitFor(store.read("KEY"));
    QCOMPARE(read.status, SecretAnswer::Status::Done);
    QCOMPARE(read.value, storedValue);
    QCOMPARE(QCoro::waitFor(store.names()).names, QByteArrayList{"KEY"});
    QCOMPARE(QCoro::waitFor(store.remove("KEY")).status, SecretAnswer::Status::Done);
    QCOMPARE(QCoro::waitFor(store.read("KEY")).status, SecretAnswer::Status::Missing);
}

// A name that the file says the desktop's store holds cannot be read
// without that store; the name is told, and stays listed.
void TestSecretStore::valueHeldByAnUnreachableStore()
{
    const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    FileSecretStore file(path());
    QCOMPARE(file.save({{}, {"HELD"}}), QString());
    DesktopSecretStore store(path());

    const SecretAnswer read = QCoro::waitFor(store.read("HELD"));
    QCOMPARE(read.status, SecretAnswer::Status::Failed);
    QVERIFY2(read.error.contains(credentialStoreName) && read.error.contains(QLatin1String("HELD")),
             qPrintable(read.error));
    QCOMPARE(QCoro::waitFor(store.remove("HELD")).status, SecretAnswer::Status::Failed);
    QCOMPARE(QCoro::waitFor(store.names()).names, QByteArrayList{"HELD"});
    QCOMPARE(QCoro::waitFor(readSecrets(store, {"HELD"})).missing, QByteArrayList{"HELD"});
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
