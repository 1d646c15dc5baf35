#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Values such as API keys that engines name as {secret:NAME} and that are
// kept out of the engines file. No text of this module ever holds a value,
// so every text may be shown or printed as it is.

inline const QString credentialStoreName = QStringLiteral("the desktop's credential store");

// A name of letters, digits, '_', '-' and '.', at most 100 bytes.
bool isSecretName(const QByteArray &name);

inline constexpr qsizetype maxSecretValueSize = 4096;

// Why a value cannot be stored; empty when it can. A value is UTF-8 text
// without control characters, a line break among them, since it goes into
// URLs and headers.
QString secretValueProblem(const QByteArray &value);

// Why this name and value cannot be stored; empty when they can.
QString secretProblem(const QByteArray &name, const QByteArray &value);

struct SecretAnswer
{
    enum class Status
    {
        Done,
        Missing, // no value of that name
        Failed,
    };
    Status status = Status::Done;
    QByteArray value;     // read
    QByteArrayList names; // names, sorted
    // Where the value is or went: credentialStoreName or the file's path.
    QString where;
    // Failed: what went wrong. Done: why the value went to the file and not
    // to the desktop's credential store, or empty.
    QString error;
};

class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<SecretAnswer> read(QByteArray name) = 0;
    // Replaces the value of that name, wherever it was.
    virtual QCoro::Task<SecretAnswer> write(QByteArray name, QByteArray value) = 0;
    virtual QCoro::Task<SecretAnswer> remove(QByteArray name) = 0;
    virtual QCoro::Task<SecretAnswer> names() = 0;
};

// The values of the names a run needs. A name without a value, or whose
// value cannot be read, is in missing; the latter's reason in errors.
struct SecretLookup
{
    QHash<QByteArray, QByteArray> values;
    QByteArrayList missing;
    QStringList errors;
};

QCoro::Task<SecretLookup> readSecrets(SecretStore &store, QByteArrayList names);

// secrets.json beside the settings file, or in the data folder where the
// settings are not a file.
QString defaultSecretsFilePath();

// What the secrets file holds: values, and the names whose values the
// desktop's credential store holds, since that store cannot list them.
struct SecretsFileContent
{
    QHash<QByteArray, QByteArray> values;
    QByteArrayList inCredentialStore;
};

// Values in a JSON file that its owner alone may read. The file is refused
// when others may read or change it, when it is a link or not a plain
// file, or when it belongs to another user; it is written as a whole, 0600
// from its first byte, and never through a link.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(QString path = defaultSecretsFilePath());
    const QString &path() const { return m_path; }

    QCoro::Task<SecretAnswer> read(QByteArray name) override;
    QCoro::Task<SecretAnswer> write(QByteArray name, QByteArray value) override;
    QCoro::Task<SecretAnswer> remove(QByteArray name) override;
    QCoro::Task<SecretAnswer> names() override;

    // The file's content; a missing file is empty. Returns the error's text.
    QString load(SecretsFileContent &content) const;
    QString save(const SecretsFileContent &content) const;

private:
    QString m_path;
};
