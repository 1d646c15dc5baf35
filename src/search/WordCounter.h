#pragma once

#include <QByteArray>

// Counts the comma-separated terms of wordList in pageText, case-insensitively
// and without overlap; the smallest count when allWords, else the largest.
int CountWords(const QByteArray &pageText, const QByteArray &wordList, bool allWords);
