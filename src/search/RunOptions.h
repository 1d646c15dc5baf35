#pragma once

#include "platform/Settings.h"
#include "search/PageScreening.h"

#include <QByteArray>

// The options of the main window that the two commands read, with the values
// the window starts with.
struct SearchOptions
{
    QByteArray searchString;
    QByteArray wordsOk;
    QByteArray wordsBad;
    bool allWords = false;
    SizeLimits sizes = {true, false, "2", false, "200"};
    bool save = true;
    bool forceHtml = true;
    bool showGoodOnly = false;
};

// What a command reads once, as it starts: the search string and the save
// switch of the window's options; the proxy, the header fields and the root
// save directory of the settings.
struct CommandOptions
{
    SearchOptions window;
    Settings settings;
};

// What the run reads afresh: at the start of every link, so that a change
// made during a run applies from the next link on; before every engine page,
// for its redirection budget; and for the count rows of every engine page.
// The per-link step uses the window's options but for the search string and
// the save switch, which hold for the whole command.
struct LinkOptions
{
    SearchOptions window;
    // The two settings read as whole numbers.
    qint32 maxRedirections = defaultRedirections;
    qint32 yellow = defaultYellow;
    // The charset of pages that tell none.
    QByteArray fallbackCharset = "windows-1252";
    // The link is sized from its download's header: no HEAD.
    bool oneRequest = false;
};
