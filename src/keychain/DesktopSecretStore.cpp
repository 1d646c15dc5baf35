#include "keychain/DesktopSecretStore.h"

#include <QFileInfo>
#include <chrono>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("Korvanel");

// Long enough to unlock the store when it asks for a password.
constexpr std::chrono::minutes answerTime{2};

struct KeychainAnswer
{
    enum class Status
    {
        Done,
        NotFound,
        Unavailable, // no store answered: the file serves instead
        Failed,      // refused, by the user among others
    };
    Status status = Status::Done;
    QByteArray value;
    QString error;
};

// Without a session bus no store can answer, and asking one through an
// event loop that is not GLib's would wait for ever.
bool sessionBusReachable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
#else
    return true;
#endif
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Runs the job, which this takes over, to its end. A store that does not
// answer in time counts as none; the job then deletes itself once it ends.
QCoro::Task<KeychainAnswer> ask(QKeychain::Job *started)
{
    using Status = KeychainAnswer::Status;
    std::unique_ptr<QKeychain::Job, DeleteLater> job(started);
    if (!sessionBusReachable())
        co_return {Status::Unavailable, {}, QStringLiteral("no session bus")};
    job->setAutoDelete(false);
    // Listening before the start, in case the job ends within it.
    auto ended = qCoro(job.get(), &QKeychain::Job::finished, answerTime);
    job->start();
    if (!co_await ended) {
        QKeychain::Job *running = job.release();
        QObject::connect(running, &QKeychain::Job::finished, running, &QObject::deleteLater);
        co_return {Status::Unavailable, {}, QStringLiteral("no answer within two minutes")};
    }
    switch (job->error()) {
    case QKeychain::NoError:
        break;
    case QKeychain::EntryNotFound:
        co_return {Status::NotFound, {}, {}};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied:
    case QKeychain::OtherError:
        co_return {Status::Unavailable, {}, job->errorString()};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        co_return {Status::Failed, {}, job->errorString()};
    }
    KeychainAnswer answer;
    if (const auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(job.get()))
        answer.value = reading->textData().toUtf8();
    co_return answer;
}

template <typename Job> Job *jobFor(const QByteArray &name)
{
    auto *job = new Job(service);
    job->setKey(QString::fromUtf8(name));
    return job;
}

SecretAnswer failed(const QString &error)
{
    SecretAnswer answer;
    answer.status = SecretAnswer::Status::Failed;
    answer.error = error;
    return answer;
}

SecretAnswer done(const QString &where)
{
    SecretAnswer answer;
    answer.where = where;
    return answer;
}

QString unreachable(const QByteArray &name, const QString &why)
{
    return QStringLiteral("%1 is kept in %2, which did not answer: %3")
        .arg(QString::fromUtf8(name), credentialStoreName, why);
}

} // namespace

DesktopSecretStore::DesktopSecretStore(QString filePath) : m_file(std::move(filePath)) {}

QCoro::Task<SecretAnswer> DesktopSecretStore::read(QByteArray name)
{
    SecretsFileContent content;
    if (const QString error = m_file.load(content); !error.isEmpty())
        co_return failed(error);
    if (!content.inCredentialStore.contains(name))
        co_return co_await m_file.read(name);
    const KeychainAnswer read = co_await ask(jobFor<QKeychain::ReadPasswordJob>(name));
    switch (read.status) {
    case KeychainAnswer::Status::Done: {
        SecretAnswer answer = done(credentialStoreName);
        answer.value = read.value;
        co_return answer;
    }
    case KeychainAnswer::Status::NotFound: {
        SecretAnswer answer;
        answer.status = SecretAnswer::Status::Missing;
        co_return answer;
    }
    case KeychainAnswer::Status::Unavailable:
    case KeychainAnswer::Status::Failed:
        break;
    }
    co_return failed(unreachable(name, read.error));
}

QCoro::Task<SecretAnswer> DesktopSecretStore::write(QByteArray name, QByteArray value)
{
    if (const QString problem = secretProblem(name, value); !problem.isEmpty())
        co_return failed(problem);
    // A file that cannot be kept is told before the value goes anywhere.
    SecretsFileContent content;
    if (const QString error = m_file.load(content); !error.isEmpty())
        co_return failed(error);

    auto *job = jobFor<QKeychain::WritePasswordJob>(name);
    job->setTextData(QString::fromUtf8(value));
    const KeychainAnswer written = co_await ask(job);
    if (written.status == KeychainAnswer::Status::Unavailable) {
        SecretAnswer answer = co_await m_file.write(name, value);
        if (answer.status == SecretAnswer::Status::Done)
            answer.error = QStringLiteral("no credential store answered (%1)").arg(written.error);
        co_return answer;
    }
    if (written.status != KeychainAnswer::Status::Done)
        co_return failed(QStringLiteral("%1 refused %2: %3")
                             .arg(credentialStoreName, QString::fromUtf8(name), written.error));

    // Read again: the file may have changed while the store was asked.
    QString error = m_file.load(content);
    if (error.isEmpty()) {
        content.values.remove(name);
        if (!content.inCredentialStore.contains(name))
            content.inCredentialStore.append(name);
        error = m_file.save(content);
    }
    if (!error.isEmpty())
        co_return failed(error);
    co_return done(credentialStoreName);
}

QCoro::Task<SecretAnswer> DesktopSecretStore::remove(QByteArray name)
{
    SecretsFileContent content;
    if (const QString error = m_file.load(content); !error.isEmpty())
        co_return failed(error);
    const bool inStore = content.inCredentialStore.contains(name);
    if (inStore) {
        const KeychainAnswer removed = co_await ask(jobFor<QKeychain::DeletePasswordJob>(name));
        if (removed.status != KeychainAnswer::Status::Done &&
            removed.status != KeychainAnswer::Status::NotFound)
            co_return failed(unreachable(name, removed.error));
    }
    SecretAnswer answer = co_await m_file.remove(name);
    if (inStore && answer.status == SecretAnswer::Status::Done)
        answer.where = credentialStoreName;
    co_return answer;
}

QCoro::Task<SecretAnswer> DesktopSecretStore::names()
{
    co_return co_await m_file.names();
}
