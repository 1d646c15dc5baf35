#pragma once

#include <qcoro/qcorotask.h>

class SearchRun;

// The "Count result" command: asks every ticked engine, on the run's client
// and under its window lock, for five results only, and lists each total the
// engine reports on its page with the page's size. Ended by the run's Stop
// as a search run is; returns when it has ended.
QCoro::Task<void> countResults(SearchRun &run);
