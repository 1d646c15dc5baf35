#include "platform/SecretStore.h"

#include "platform/SafeFile.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 maxFileSize = 1024 * 1024;

SecretAnswer failed(const QString &error)
{
    SecretAnswer answer;
    answer.status = SecretAnswer::Status::Failed;
    answer.error = error;
    return answer;
}

SecretAnswer missing()
{
    SecretAnswer answer;
    answer.status = SecretAnswer::Status::Missing;
    return answer;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Refuses a file that is not its owner's alone, where others could read
// the values or put their own in.
QString notPrivate(const QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::fstat(file.handle(), &status) != 0)
        return QStringLiteral("Cannot read the secrets file %1.").arg(shown(path));
    if (status.st_uid != ::geteuid())
        return QStringLiteral("The secrets file %1 belongs to another user; it is not read.")
            .arg(shown(path));
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("The secrets file %1 is readable or writable by others; it is not "
                              "read until it is yours alone: chmod 600 %1")
            .arg(shown(path));
#else
    Q_UNUSED(file);
    Q_UNUSED(path);
#endif
    return {};
}

QString damaged(const QString &path)
{
    return QStringLiteral("The secrets file %1 is damaged; it is not read.").arg(shown(path));
}

// The file's content from its JSON; false when it is not the file's form.
bool parse(const QByteArray &bytes, SecretsFileContent &content)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value(QLatin1String("version")) != QJsonValue(1))
        return false;
    const QJsonObject values = object.value(QLatin1String("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.value().isString() || !isSecretName(it.key().toUtf8()))
            return false;
        content.values.insert(it.key().toUtf8(), it.value().toString().toUtf8());
    }
    for (const QJsonValue name : object.value(QLatin1String("inCredentialStore")).toArray()) {
        if (!isSecretName(name.toString().toUtf8()))
            return false;
        content.inCredentialStore.append(name.toString().toUtf8());
    }
    return true;
}

} // namespace

bool isSecretName(const QByteArray &name)
{
    return !name.isEmpty() && name.size() <= 100 &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
           });
}

QString secretValueProblem(const QByteArray &value)
{
    if (value.isEmpty())
        return QStringLiteral("the value is empty");
    if (value.size() > maxSecretValueSize)
        return QStringLiteral("the value is longer than %1 bytes").arg(maxSecretValueSize);
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return uchar(c) < 0x20 || c == 0x7f; }))
        return QStringLiteral("the value holds a control character");
    if (QString::fromUtf8(value).toUtf8() != value)
        return QStringLiteral("the value is not UTF-8 text");
    return {};
}

QString secretProblem(const QByteArray &name, const QByteArray &value)
{
    if (!isSecretName(name))
        return QStringLiteral("not a secret's name: %1").arg(QString::fromUtf8(name));
    return secretValueProblem(value);
}

QCoro::Task<SecretLookup> readSecrets(SecretStore &store, QByteArrayList names)
{
    SecretLookup lookup;
    for (const QByteArray &name : std::as_const(names)) {
        if (lookup.values.contains(name) || lookup.missing.contains(name))
            continue;
        const SecretAnswer answer = co_await store.read(name);
        if (answer.status == SecretAnswer::Status::Done) {
            lookup.values.insert(name, answer.value);
        } else {
            lookup.missing.append(name);
            if (!answer.error.isEmpty())
                lookup.errors.append(answer.error);
        }
    }
    co_return lookup;
}

QString defaultSecretsFilePath()
{
    const QString settings = SettingsStore::filePath();
    if (!settings.isEmpty())
        return QFileInfo(settings).absolutePath() + QStringLiteral("/secrets.json");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Korvanel/secrets.json");
}

FileSecretStore::FileSecretStore(QString path) : m_path(std::move(path)) {}

QString FileSecretStore::load(SecretsFileContent &content) const
{
    content = {};
    const SafeFile::Opened opened = SafeFile::open(m_path);
    if (opened.problem == SafeFile::Problem::Missing)
        return {};
    if (!opened.file)
        return QStringLiteral("Cannot read the secrets file %1: %2.")
            .arg(shown(m_path), opened.error);
    if (QString refused = notPrivate(*opened.file, m_path); !refused.isEmpty())
        return refused;
    const QByteArray bytes = opened.file->read(maxFileSize + 1);
    if (bytes.size() > maxFileSize || !parse(bytes, content)) {
        content = {};
        return damaged(m_path);
    }
    return {};
}

QString FileSecretStore::save(const SecretsFileContent &content) const
{
    QJsonObject values;
    for (auto it = content.values.constBegin(); it != content.values.constEnd(); ++it)
        values.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    QJsonArray inCredentialStore;
    for (const QByteArray &name : content.inCredentialStore)
        inCredentialStore.append(QString::fromUtf8(name));
    const QJsonObject object{{QStringLiteral("version"), 1},
                             {QStringLiteral("values"), values},
                             {QStringLiteral("inCredentialStore"), inCredentialStore}};
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString error;
    if (SafeFile::replace(m_path, QJsonDocument(object).toJson(), &error, {},
                          SafeFile::Access::OwnerOnly) != SafeFile::Outcome::Replaced)
        return QStringLiteral("Cannot write the secrets file %1: %2.").arg(shown(m_path), error);
    return {};
}

QCoro::Task<SecretAnswer> FileSecretStore::read(QByteArray name)
{
    SecretsFileContent content;
    if (const QString error = load(content); !error.isEmpty())
        co_return failed(error);
    if (content.inCredentialStore.contains(name))
        co_return failed(
            QStringLiteral("%1 is held by %2.").arg(QString::fromUtf8(name), credentialStoreName));
    if (!content.values.contains(name))
        co_return missing();
    SecretAnswer answer;
    answer.value = content.values.value(name);
    answer.where = m_path;
    co_return answer;
}

QCoro::Task<SecretAnswer> FileSecretStore::write(QByteArray name, QByteArray value)
{
    if (const QString problem = secretProblem(name, value); !problem.isEmpty())
        co_return failed(problem);
    SecretsFileContent content;
    QString error = load(content);
    if (error.isEmpty()) {
        content.values.insert(name, value);
        content.inCredentialStore.removeAll(name);
        error = save(content);
    }
    if (!error.isEmpty())
        co_return failed(error);
    SecretAnswer answer;
    answer.where = m_path;
    co_return answer;
}

QCoro::Task<SecretAnswer> FileSecretStore::remove(QByteArray name)
{
    SecretsFileContent content;
    if (const QString error = load(content); !error.isEmpty())
        co_return failed(error);
    const bool hadValue = content.values.remove(name);
    if (content.inCredentialStore.removeAll(name) == 0 && !hadValue)
        co_return missing();
    if (const QString error = save(content); !error.isEmpty())
        co_return failed(error);
    SecretAnswer answer;
    answer.where = m_path;
    co_return answer;
}

QCoro::Task<SecretAnswer> FileSecretStore::names()
{
    SecretsFileContent content;
    SecretAnswer answer;
    if (const QString error = load(content); !error.isEmpty())
        co_return failed(error);
    answer.names = content.values.keys() + content.inCredentialStore;
    std::sort(answer.names.begin(), answer.names.end());
    answer.names.erase(std::unique(answer.names.begin(), answer.names.end()), answer.names.end());
    answer.where = m_path;
    co_return answer;
}
