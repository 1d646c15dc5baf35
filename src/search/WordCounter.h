#pragma once

#include <QByteArray>

// Counts the comma-separated terms of wordList in pageText, case-insensitively
// and without overlap; the smallest count when allWords, else the largest.
int CountWords(const QByteArray &pageText, const QByteArray &wordList, bool allWords);

// The result value of a page: minus the count of forbidden words when any
// occurs, else the count of required words.
qint32 pageValue(const QByteArray &pageText, const QByteArray &wordsOk, const QByteArray &wordsBad,
                 bool allWords);
