#pragma once

#include "platform/Settings.h"

#include <QObject>

// The settings while the program runs, held once: the run reads them, the
// settings dialog edits a copy and writes it back, and the store loads and
// saves them. Starts with the store's defaults.
class LiveSettings : public QObject
{
    Q_OBJECT

public:
    explicit LiveSettings(QObject *parent = nullptr);

    const Settings &values() const { return m_values; }
    // Takes values in place of the current ones; `changed` follows when
    // they differ.
    void set(const Settings &values);

signals:
    void changed();

private:
    Settings m_values;
};
