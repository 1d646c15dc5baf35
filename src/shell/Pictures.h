#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

// The program's pictures, painted at start-up so that no image file has to
// travel with it.

// The marks of the results list, by status: 0 red, 1 yellow, 2 green; 13 x 13.
QList<QIcon> statusIcons();
// The mark before every engine name; 13 x 13.
QIcon engineIcon();
// The program's picture at any size: a magnifying glass over a page.
QPixmap programPicture(const QSize &size);
QIcon programIcon();
