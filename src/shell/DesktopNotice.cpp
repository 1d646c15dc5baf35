/*
 * Shows a short notice: recorded in a static list while test mode is on, otherwise as the balloon
 * of a fresh tray icon. When no tray with messages exists and the build has D-Bus support, it goes
 * instead as a message to the notification service on the session bus.
 */
#include "shell/DesktopNotice.h"

#include "shell/Pictures.h"

#include <QSystemTrayIcon>
#include <QTimer>

#ifdef KORVANEL_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

namespace {

struct TestMode
{
    bool on = false;
    QStringList texts;
};

TestMode &testMode()
{
    static TestMode mode;
    return mode;
}

// How long a balloon stays; the tray icon goes with it.
constexpr int shownMs = 8000;

bool showOnTray(const QString &title, const QString &text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return false;
    // Each notice gets its own icon without a parent; the timer, with the icon as its context,
    // deletes it one second after the balloon's time ends.
    auto *tray = new QSystemTrayIcon(programIcon());
    tray->show();
    tray->showMessage(title, text, programIcon(), shownMs);
    QTimer::singleShot(shownMs + 1000, tray, &QObject::deleteLater);
    return true;
}

bool showOnBus([[maybe_unused]] const QString &title, [[maybe_unused]] const QString &text)
{
#ifdef KORVANEL_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify's arguments: application name, 0 to make a new notice rather than replace one, icon
    // name, title, body, no actions, no hints, and the timeout in milliseconds.
    call << QStringLiteral("Korvanel") << uint(0) << QStringLiteral("korvanel") << title << text
         << QStringList() << QVariantMap() << shownMs;
    // Not awaited: a notice that does not arrive is no failure of the command.
    return bus.send(call);
#else
    return false;
#endif
}

} // namespace

void DesktopNotice::show(const QString &title, const QString &text)
{
    if (testMode().on) {
        testMode().texts.append(title + QStringLiteral(": ") + text);
        return;
    }
    if (!showOnTray(title, text))
        showOnBus(title, text);
}

void DesktopNotice::setTestMode(bool on)
{
    // Switching off keeps what was recorded.
    testMode().on = on;
}

QStringList DesktopNotice::recordedTexts()
{
    return testMode().texts;
}

void DesktopNotice::clearRecordedTexts()
{
    testMode().texts.clear();
}
