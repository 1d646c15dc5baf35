#pragma once

#include "search/RunProgress.h"

#include <QByteArray>
#include <QString>

// The working fields of the run, owned by it and kept from one command to the
// next. The status line reads the size text.
struct RunState
{
    bool StopFlag = false;
    int RedirectsLeft = 0;
    QByteArray SizeText;
    QString SaveDir;
    // How far the last command came; the run folder's manifest keeps it.
    RunProgress progress;
};
