#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class HttpClient;
struct RunState;

// Turns the client's transfer events into the status text; the size text of
// a download comes from the run's state. While several requests are in
// flight, every event shows them all in one line instead:
// "Transfers 3: a.example 20480, b.example 0, c.example 512".
class StatusLine : public QObject
{
    Q_OBJECT

public:
    StatusLine(HttpClient &client, const RunState &state, QObject *parent = nullptr);

    QString text() const { return m_text; }

    void nmAskerHostResolved();
    void nmAskerConnect(const QByteArray &host);
    void nmAskerPacketRecvd(qint64 bytesSoFar);
    // The text for request bytes sent. No request of ours has a body, so the
    // client raises no such event and nothing is connected here.
    void nmAskerPacketSent(qint64 bytesSoFar);
    void nmAskerDisconnect();
    void nmAskerRedirect(int redirectsLeft);

signals:
    void textChanged(const QString &text);

private:
    void setText(const QString &text);

    const HttpClient &m_client;
    const RunState &m_state;
    QString m_text = QStringLiteral("Status");
};
