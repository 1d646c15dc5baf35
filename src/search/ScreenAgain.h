#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class SearchRun;

// The window's "Screen again" of one listed row: a command under the run's
// window lock, which Stop ends, that screens the row's link once more with
// the options and settings as they stand, as a run screens a link, and puts
// what it finds into the same row. The page goes into runFolder, the folder
// of the run the list shows (none: no page is saved), whose manifest then
// tells the row as it is now. Returns why the manifest could not be brought
// up to date, or an empty text.
QCoro::Task<QString> screenAgain(SearchRun &run, quint64 row, QString runFolder);
