#pragma once

#include <QList>

// What a list's column asks of the list's width.
struct ColumnRoom
{
    // Its width when there is room; the stretching column's is ignored.
    int wanted = 0;
    // The width it gives way down to when there is not.
    int least = 0;
};

// Shares a list's width among its columns. With room, every column gets what
// it wants and the stretching column the rest. Short of room, the stretching
// column gives way down to its least first, then the others down to theirs,
// each in proportion to what it can spare, and last the stretching column
// down to floor; short of even that, the list scrolls.
QList<int> shareWidth(int width, const QList<ColumnRoom> &columns, int stretch, int floor);
