#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Counts the comma-separated terms of wordList in pageText, case-insensitively
// and without overlap; the smallest count when allWords, else the largest.
int CountWords(const QByteArray &pageText, const QByteArray &wordList, bool allWords);

// The result value of a page: minus the count of forbidden words when any
// occurs, else the count of required words.
qint32 pageValue(const QByteArray &pageText, const QByteArray &wordsOk, const QByteArray &wordsBad,
                 bool allWords);

// The value of a page as pageValue gives it, from text that comes a block at
// a time cut anywhere, even inside a letter. Holds only the last few bytes.
class PageValueCounter
{
public:
    PageValueCounter(const QByteArray &wordsOk, const QByteArray &wordsBad, bool allWords);

    // Whether the text matters to the value: false when no term can occur or
    // the searchable part has ended.
    bool searching() const;
    void add(QByteArrayView text);
    // After the last block.
    qint32 finish();

    // How much new text is gathered before it is searched, for the counters
    // made from now on; tests shrink it to put the edges everywhere.
    static qsizetype defaultChunkSize();
    static void setDefaultChunkSize(qsizetype size);

private:
    struct Term
    {
        QByteArray folded;
        bool forbidden = false;
        bool active = true;
        qsizetype count = 0;
        qint64 next = 0; // where its next occurrence may start
    };

    void search(bool last);

    QList<Term> m_terms;
    bool m_allWords = false;
    bool m_ended = false;
    // The bytes carried from before, then the new ones.
    QByteArray m_text;
    qint64 m_base = 0; // text position of m_text[0]
    qsizetype m_fresh = 0;
    qsizetype m_chunk = 0;
};
