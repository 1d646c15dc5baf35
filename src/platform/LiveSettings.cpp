#include "platform/LiveSettings.h"

#include "platform/SettingsStore.h"

LiveSettings::LiveSettings(QObject *parent) : QObject(parent), m_values(SettingsStore::defaults())
{}

void LiveSettings::set(const Settings &values)
{
    if (values == m_values)
        return;
    m_values = values;
    emit changed();
}
