#pragma once

#include "platform/SecretStore.h"

// Secrets in the desktop's credential store, under the service "Korvanel".
// That store cannot list its entries, so the secrets file keeps their names
// (never their values). Where no store answers, as on a server, in CI or
// on a console without a session bus, a value goes into the secrets file
// instead and the answer says where it went and why.
class DesktopSecretStore : public SecretStore
{
public:
    explicit DesktopSecretStore(QString filePath = defaultSecretsFilePath());

    QCoro::Task<SecretAnswer> read(QByteArray name) override;
    QCoro::Task<SecretAnswer> write(QByteArray name, QByteArray value) override;
    QCoro::Task<SecretAnswer> remove(QByteArray name) override;
    QCoro::Task<SecretAnswer> names() override;

private:
    FileSecretStore m_file;
};
