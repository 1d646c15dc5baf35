#pragma once

#include <QList>

// The ways a text of this size is cut into blocks by the streaming tests: in
// two at each place, and then a byte at a time. Each way lists its cuts.
inline QList<QList<qsizetype>> everyCut(qsizetype size)
{
    QList<QList<qsizetype>> ways;
    QList<qsizetype> bytes;
    for (qsizetype cut = 0; cut <= size; ++cut) {
        ways.append(QList<qsizetype>{cut});
        if (cut > 0 && cut < size)
            bytes.append(cut);
    }
    ways.append(bytes);
    return ways;
}
