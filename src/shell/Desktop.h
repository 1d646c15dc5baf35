#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

// The one way out to the user's desktop: web and mail addresses go to the
// browser and the mail program, files to the program that opens their kind,
// folders to the file manager. Results are never examined.
class Desktop
{
public:
    enum class Verb
    {
        Open,
        Explore
    };

    // A web or mail address ("http:", "https:", "mailto:") or a file path,
    // relative paths taken from the working directory. Other schemes are
    // refused. Returns whether the target was handed over.
    static bool open(const QString &target);
    // Shows a folder in the file manager.
    static bool explore(const QString &folder);

    // A link read off a web page: only http and https addresses are handed
    // over, so a page cannot make the desktop run a program.
    static bool openLink(const QByteArray &link);
    // A page saved from the web: handed over only when its extension names a
    // kind of document that the desktop opens without running code in it.
    static bool openDocument(const QString &path);

    static bool isSafeDocument(const QString &path);

    // Replaces the real desktop, so that tests can see what would be opened.
    // An empty hook restores the desktop.
    using Hook = std::function<void(Verb verb, const QUrl &url)>;
    static void setHook(Hook hook);
};
