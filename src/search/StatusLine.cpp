#include "search/StatusLine.h"

#include "platform/HttpClient.h"
#include "search/RunState.h"

StatusLine::StatusLine(HttpClient &client, RunState &state, QObject *parent)
    : QObject(parent), m_client(client), m_state(state)
{
    connect(&client, &HttpClient::hostResolved, this, &StatusLine::nmAskerHostResolved);
    connect(&client, &HttpClient::connected, this, &StatusLine::nmAskerConnect);
    connect(&client, &HttpClient::packetReceived, this, &StatusLine::nmAskerPacketRecvd);
    connect(&client, &HttpClient::packetSent, this, &StatusLine::nmAskerPacketSent);
    connect(&client, &HttpClient::disconnected, this, &StatusLine::nmAskerDisconnect);
    // Direct, so the verdict is in place before the client reads it.
    connect(&client, &HttpClient::redirect, this, &StatusLine::nmAskerRedirect,
            Qt::DirectConnection);
}

void StatusLine::nmAskerHostResolved()
{
    setText(QStringLiteral("Connecting"));
}

void StatusLine::nmAskerConnect()
{
    setText(QLatin1String("Connect ") + QString::fromLatin1(m_client.Host));
}

void StatusLine::nmAskerPacketRecvd(qint64 bytesSoFar)
{
    setText(QLatin1String("Recived ") + QString::number(bytesSoFar) + QLatin1String(" of ") +
            QString::fromLatin1(m_state.SizeText));
}

void StatusLine::nmAskerPacketSent(qint64 bytesSoFar)
{
    setText(QLatin1String("Send ") + QString::number(bytesSoFar));
}

void StatusLine::nmAskerDisconnect()
{
    setText(QStringLiteral("Disconnect"));
}

void StatusLine::nmAskerRedirect(bool *handled)
{
    m_state.RedirectsLeft -= 1;
    setText(QLatin1String("Redirect ") + QString::number(m_state.RedirectsLeft));
    if (m_state.RedirectsLeft <= 0)
        *handled = true;
}

void StatusLine::setText(const QString &text)
{
    m_text = text;
    emit textChanged(m_text);
}
