/*
 * Routes every desktop request through handOver, which refuses an invalid URL and then gives it to
 * the test hook when one is set, otherwise to QDesktopServices::openUrl. File and folder paths
 * become absolute file URLs, web links are checked with Url::isHttpUrl first, and saved pages are
 * checked by their extension.
 */
#include "shell/Desktop.h"

#include "platform/Url.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

Desktop::Hook &hook()
{
    static Desktop::Hook instance;
    return instance;
}

bool handOver(Desktop::Verb verb, const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (hook()) {
        hook()(verb, url);
        return true;
    }
    // The desktop's own answer is not read: true means only that the URL was passed on.
    QDesktopServices::openUrl(url);
    return true;
}

QUrl localFile(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

bool startsWith(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

bool Desktop::open(const QString &target)
{
    if (target.isEmpty())
        return false;
    if (startsWith(target, "http://") || startsWith(target, "https://") ||
        startsWith(target, "mailto:"))
        return handOver(Verb::Open, QUrl(target, QUrl::TolerantMode));
    // A drive letter looks like a scheme; anything else with one is refused.
    const QUrl asUrl(target);
    if (asUrl.scheme().size() > 1)
        return false;
    return handOver(Verb::Open, localFile(target));
}

bool Desktop::explore(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    return handOver(Verb::Explore, localFile(folder));
}

bool Desktop::openLink(const QByteArray &link)
{
    if (!Url::isHttpUrl(link, Url::Strictness::Request))
        return false;
    return handOver(Verb::Open, QUrl::fromEncoded(link.trimmed(), QUrl::TolerantMode));
}

bool Desktop::openDocument(const QString &path)
{
    if (!isSafeDocument(path))
        return false;
    return handOver(Verb::Open, localFile(path));
}

bool Desktop::isSafeDocument(const QString &path)
{
    // Pages, text, and pictures that cannot carry script. Anything a saved
    // link may have named itself (.exe, .js, .svg, ...) stays closed.
    static const QStringList safe = {
        QStringLiteral("htm"),  QStringLiteral("html"), QStringLiteral("txt"),
        QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"),  QStringLiteral("bmp"),
    };
    if (path.isEmpty())
        return false;
    // The suffix follows the last dot and is lowered: "a.tar.HTML" gives "html" and passes, while
    // a name without a dot gives an empty suffix and fails.
    const QString suffix = QFileInfo(QDir::fromNativeSeparators(path)).suffix().toLower();
    return safe.contains(suffix);
}

void Desktop::setHook(Hook replacement)
{
    hook() = std::move(replacement);
}
