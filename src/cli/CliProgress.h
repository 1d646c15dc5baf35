#pragma once

#include <QByteArray>

// Progress of a search on standard error: a redrawn bar on a terminal, plain
// lines else.
class CliProgress
{
public:
    explicit CliProgress(bool quiet);

    void engine(const QByteArray &name, int position, int maximum);
    void scan(int position, int maximum);
    void link(const QByteArray &link);
    // A line of its own, the bar redrawn below it.
    void report(const QByteArray &text);
    void finish();

private:
    void line(const QByteArray &text);
    void draw();

    bool m_quiet;
    bool m_terminal;
    bool m_drawn = false;
    QByteArray m_engine;
    QByteArray m_link;
    int m_enginePosition = 0;
    int m_engineMaximum = 0;
    int m_scanPosition = 0;
    int m_scanMaximum = 0;
};
