#pragma once

#include <QString>
#include <QStringList>

// A short notice on the desktop, for the end of a long command the user has
// turned away from: a balloon of a tray icon where the desktop has a tray,
// else the desktop's notification service. Nothing when it has neither.
// Tests switch it to record the notices instead.
class DesktopNotice
{
public:
    static void show(const QString &title, const QString &text);

    static void setTestMode(bool on);
    // Each notice as "title: text".
    static QStringList recordedTexts();
    static void clearRecordedTexts();
};
