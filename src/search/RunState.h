#pragma once

#include <QByteArray>
#include <QString>

// Working fields shared by the search run, the result count and the status
// line. Owned by the main window; they outlive a run.
struct RunState
{
    bool StopFlag = false;
    int RedirectsLeft = 0;
    QByteArray SizeText;
    QString SaveDir;
};
