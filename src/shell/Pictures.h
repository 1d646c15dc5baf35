#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

// The program's pictures. The marks are painted at start-up; the program's
// picture is drawn from resources/korvanel.svg, built into the program, which
// is also the icon of its desktop entry.

// The marks of the results list, by status: 0 red, 1 yellow, 2 green, 3 cut
// by Stop; 13 x 13.
QList<QIcon> statusIcons();
// The mark before every engine name; 13 x 13.
QIcon engineIcon();
// The program's picture at any size, stretched to fill it: a magnifying
// glass over a page.
QPixmap programPicture(const QSize &size);
QIcon programIcon();
