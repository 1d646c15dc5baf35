#include "cli/CliHost.h"

CliHost::CliHost(const CliOptions &options, const CliSettings &settings)
    : m_options(options), m_settings(settings)
{}

void CliHost::lockWindow(Command)
{
    if (onStarted)
        onStarted();
}

void CliHost::setProgressRange(Bar bar, int maximum)
{
    m_maximum[int(bar)] = maximum;
}

void CliHost::setProgressPosition(Bar bar, int position)
{
    if (onProgress)
        onProgress(bar, position, m_maximum[int(bar)]);
}

void CliHost::showRunFolderError(const QString &folder, const QString &reason)
{
    if (onRunFolderError)
        onRunFolderError(folder, reason);
}
