/*
 * Turns the HTTP client's resolve, connect, packet, disconnect and redirect signals into one
 * status string and emits it through textChanged. Each handler builds its own text and hands it to
 * setText, which swaps it for a summary of every transfer in flight whenever the client reports
 * more than one. The client and run state are held by reference and must outlive the object.
 */
#include "search/StatusLine.h"

#include "platform/HttpClient.h"
#include "results/PrintableText.h"
#include "search/RunState.h"

StatusLine::StatusLine(HttpClient &client, const RunState &state, QObject *parent)
    : QObject(parent), m_client(client), m_state(state)
{
    connect(&client, &HttpClient::hostResolved, this, &StatusLine::nmAskerHostResolved);
    connect(&client, &HttpClient::connected, this, &StatusLine::nmAskerConnect);
    connect(&client, &HttpClient::packetReceived, this, &StatusLine::nmAskerPacketRecvd);
    connect(&client, &HttpClient::disconnected, this, &StatusLine::nmAskerDisconnect);
    connect(&client, &HttpClient::redirect, this, &StatusLine::nmAskerRedirect);
}

void StatusLine::nmAskerHostResolved()
{
    setText(QStringLiteral("Connecting"));
}

void StatusLine::nmAskerConnect(const QByteArray &host)
{
    setText(QLatin1String("Connect ") + shownText(host));
}

void StatusLine::nmAskerPacketRecvd(qint64 bytesSoFar)
{
    // The size text is read from the run state on every packet, so it shows whatever the state
    // holds at that moment.
    setText(QLatin1String("Recived ") + QString::number(bytesSoFar) + QLatin1String(" of ") +
            shownText(m_state.SizeText));
}

void StatusLine::nmAskerPacketSent(qint64 bytesSoFar)
{
    setText(QLatin1String("Send ") + QString::number(bytesSoFar));
}

void StatusLine::nmAskerDisconnect()
{
    setText(QStringLiteral("Disconnect"));
}

void StatusLine::nmAskerRedirect(int redirectsLeft)
{
    setText(QLatin1String("Redirect ") + QString::number(redirectsLeft));
}

void StatusLine::setText(const QString &text)
{
    const QList<HttpClient::Progress> inFlight = m_client.progressInFlight();
    // With two transfers, one host having received 100 bytes and the other 0, the line becomes
    // "Transfers 2: <host> 100, <host> 0" and the event's own text is dropped.
    if (inFlight.size() > 1) {
        QString line = QLatin1String("Transfers ") + QString::number(inFlight.size());
        QLatin1String separator(": ");
        for (const HttpClient::Progress &transfer : inFlight) {
            line += separator + shownText(transfer.host) + QLatin1Char(' ') +
                    QString::number(transfer.received);
            separator = QLatin1String(", ");
        }
        m_text = line;
    } else {
        m_text = text;
    }
    emit textChanged(m_text);
}
