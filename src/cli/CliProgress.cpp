#include "cli/CliProgress.h"

#include "results/PrintableText.h"

#include <QStringBuilder>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

CliProgress::CliProgress(bool quiet) : m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO) != 0) {}

void CliProgress::engine(const QByteArray &name, int position, int maximum)
{
    m_engine = printableText(name);
    m_link.clear();
    m_scanMaximum = 0;
    m_enginePosition = position;
    m_engineMaximum = maximum;
    if (!m_terminal)
        line("engine " + m_engine);
    draw();
}

void CliProgress::scan(int position, int maximum)
{
    m_scanPosition = position;
    m_scanMaximum = maximum;
}

void CliProgress::link(const QByteArray &link)
{
    m_link = printableText(link);
    if (!m_terminal)
        line("link " + m_link);
    draw();
}

void CliProgress::report(const QByteArray &text)
{
    if (m_quiet)
        return;
    if (m_terminal && m_drawn)
        std::fputs("\r\033[K", stderr);
    line(printableText(text));
    if (m_terminal && m_drawn)
        draw();
}

void CliProgress::finish()
{
    if (!m_quiet && m_terminal && m_drawn)
        std::fputs("\n", stderr);
}

void CliProgress::line(const QByteArray &text)
{
    if (!m_quiet)
        std::fprintf(stderr, "%s\n", text.constData());
}

void CliProgress::draw()
{
    if (m_quiet || !m_terminal)
        return;
    // The engines done, plus the share of links done on the current one.
    constexpr int width = 20;
    double done = m_enginePosition;
    if (m_scanMaximum > 0)
        done += double(m_scanPosition) / m_scanMaximum;
    const int filled =
        m_engineMaximum > 0 ? qBound(0, int(width * done / m_engineMaximum), width) : 0;
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '.');
    QByteArray text = '[' + bar + "] " + m_engine;
    if (m_scanMaximum > 0)
        text +=
            ' ' + QByteArray::number(m_scanPosition + 1) + '/' + QByteArray::number(m_scanMaximum);
    text += ' ' + m_link;
    if (text.size() > 78)
        text = text.left(75) + "...";
    std::fprintf(stderr, "\r\033[K%s", text.constData());
    std::fflush(stderr);
    m_drawn = true;
}
