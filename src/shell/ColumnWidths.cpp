/*
 * Computes column pixel widths from a total width: the other columns first take what they want,
 * any shortage comes out of their room above least, and the stretching column gets whatever width
 * is left, never below floor.
 */
#include "shell/ColumnWidths.h"

#include <algorithm>

QList<int> shareWidth(int width, const QList<ColumnRoom> &columns, int stretch, int floor)
{
    QList<int> widths;
    int wanted = 0;
    int spare = 0;
    for (int column = 0; column < columns.size(); ++column) {
        const ColumnRoom &room = columns[column];
        const int want = column == stretch ? 0 : std::max(room.wanted, room.least);
        widths.append(want);
        wanted += want;
        spare += want - (column == stretch ? 0 : room.least);
    }
    // An out-of-range stretch, such as -1, returns every column at its want, not fitted to width.
    if (stretch < 0 || stretch >= columns.size())
        return widths;
    const int stretchLeast = std::max(floor, columns[stretch].least);
    const int shortage = wanted + stretchLeast - width;
    if (shortage > 0) {
        // Each gives up its share of the shortage, rounded down; the first
        // ones a pixel more until the shortage is met.
        const int given = std::min(shortage, spare);
        int left = given;
        for (int column = 0; column < columns.size() && spare > 0; ++column) {
            if (column == stretch)
                continue;
            const int canSpare = widths[column] - columns[column].least;
            // Example: a shortage of 5 over two columns that can each spare 3 gives parts of 2 and
            // 2, and the loop below takes the last pixel from the first column. The product is
            // formed in 64 bits.
            const int part = int(qint64(given) * canSpare / spare);
            widths[column] -= part;
            left -= part;
        }
        for (int column = 0; column < columns.size() && left > 0; ++column) {
            if (column != stretch && widths[column] > columns[column].least) {
                --widths[column];
                --left;
            }
        }
    }
    int others = 0;
    for (int column = 0; column < columns.size(); ++column) {
        if (column != stretch)
            others += widths[column];
    }
    // Below floor the stretching column keeps floor, and the widths then sum past width.
    widths[stretch] = std::max(floor, width - others);
    return widths;
}
