#pragma once

#include <QObject>
#include <QString>

class HttpClient;
struct RunState;

// Turns the client's transfer events into the status text. The redirection
// budget is the run's; this only shows what is left of it.
class StatusLine : public QObject
{
    Q_OBJECT

public:
    StatusLine(HttpClient &client, RunState &state, QObject *parent = nullptr);

    QString text() const { return m_text; }

    void nmAskerHostResolved();
    void nmAskerConnect();
    void nmAskerPacketRecvd(qint64 bytesSoFar);
    void nmAskerPacketSent(qint64 bytesSoFar);
    void nmAskerDisconnect();
    void nmAskerRedirect();

signals:
    void textChanged(const QString &text);

private:
    void setText(const QString &text);

    HttpClient &m_client;
    RunState &m_state;
    QString m_text = QStringLiteral("Status");
};
