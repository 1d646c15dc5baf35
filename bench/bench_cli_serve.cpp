// Serves three engines' result pages with 100 links each, and the linked
// pages, on a loopback port; prints the port and the request list for curl,
// then serves until standard input closes. Used by cli_vs_curl.sh.
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kLinks = 100;

QByteArray link(const QByteArray &engine, int n)
{
    return "http://pages.example/" + engine + '/' + QByteArray::number(n) + ".htm";
}

// Result pages in the layouts the built-in link patterns read.
QByteArray googlePage()
{
    QByteArray page = "<html><body>";
    for (int n = 0; n < kLinks; ++n)
        page += "<div class=g><a href=\"" + link("google", n) + "\">result</a></div>\n";
    return page + "</body></html>";
}

QByteArray yandexPage()
{
    QByteArray page = "<html><body><ol class=results>";
    for (int n = 0; n < kLinks; ++n)
        page += "<li><a onclick=\"r(this,'web')\" href=\"" + link("yandex", n) +
                "\" target=\"_blank\">result</a></li>\n";
    return page + "</ol><div class=\"pages\"></div></body></html>";
}

QByteArray ramblerPage()
{
    QByteArray page = "<html><body><ol start=\"1\">";
    for (int n = 0; n < kLinks; ++n)
        page += "<li><a onclick=\"go('x')\" href=\"" + link("rambler", n) +
                "\" target=_blank>result</a></li>\n";
    return page + "</ol></body></html>";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestHttpServer server;
    server.route("/search", {200, {}, googlePage()});
    server.route("/yandsearch", {200, {}, yandexPage()});
    server.route("/srch", {200, {}, ramblerPage()});
    QByteArray page = "<html><body>";
    while (page.size() < 20 * 1024)
        page += "<p>cat dog bird cat fish</p>\n";
    page += "</body></html>";
    for (const QByteArray engine : {"google", "yandex", "rambler"}) {
        for (int n = 0; n < kLinks; ++n)
            server.route("/" + engine + '/' + QByteArray::number(n) + ".htm", {200, {}, page});
    }

    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
