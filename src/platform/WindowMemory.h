#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// What the main window remembers of its last session beside the settings:
// what was typed and ticked, and where the window stood. Every part read
// back from the store is untrusted; a part that does not read stays as the
// window had it.
struct WindowMemory
{
    // An engine's tick and page count, found again by its name, so that an
    // engine list that changed in between ticks no other row.
    struct Engine
    {
        QString name;
        bool ticked = false;
        QString count;

        bool operator==(const Engine &) const = default;
    };

    // Texts and switches by the name of their control.
    QMap<QString, QString> texts;
    QMap<QString, bool> switches;
    QList<Engine> engines;
    // The window's and the splitter's own saved forms.
    QByteArray geometry;
    QByteArray splitter;

    bool operator==(const WindowMemory &) const = default;
};

// The bounds of what is read back; past them a part is left out.
inline constexpr qsizetype maxRememberedText = 32767;
inline constexpr int maxRememberedEngines = 1000;
inline constexpr qsizetype maxRememberedEngineName = 1024;
inline constexpr qsizetype maxRememberedCount = 16;
inline constexpr qsizetype maxRememberedState = 4096;
