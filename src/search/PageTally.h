#pragma once

#include "platform/PageCharset.h"
#include "search/WordCounter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// Reads a page as its bytes arrive, a block at a time however they are cut,
// and tells what reading the whole page at once would: the charset it reads
// in and its value under the run's words. Holds no copy of the page.
class PageTally
{
public:
    // declaredLabel: the charset its response names, or the one a saved page
    // was read in before; fallback: the charset of pages that name none and
    // are not UTF-8.
    PageTally(const QByteArray &declaredLabel, const QByteArray &fallback, QByteArray wordsOk,
              QByteArray wordsBad, bool allWords);
    ~PageTally();
    PageTally(const PageTally &) = delete;
    PageTally &operator=(const PageTally &) = delete;

    void add(QByteArrayView bytes);

    struct Result
    {
        qint32 value = 0;
        // Empty for a page without bytes.
        QByteArray charset;
        qint64 bytes = 0;
    };
    // After the last block.
    Result finish();

private:
    // The page read in one charset and counted.
    struct Reading
    {
        Reading(QByteArray charset, const PageTally &tally);
        // Goes on from what counted text read so far, in a charset whose
        // reading of it so far had been the same text.
        Reading(QByteArray charset, const PageValueCounter &counted);
        void add(QByteArrayView bytes);
        qint32 finish();

        QByteArray charset;
        TextDecoder decoder;
        PageValueCounter counter;
    };

    bool decide(bool last);
    void read(QByteArrayView bytes);
    void readPiece(QByteArrayView piece);

    QByteArray m_declared;
    QByteArray m_fallback;
    QByteArray m_wordsOk;
    QByteArray m_wordsBad;
    bool m_allWords = false;
    qint64 m_bytes = 0;
    // The first bytes, until they tell the charset or that only the whole
    // page tells it.
    QByteArray m_head;
    bool m_decided = false;
    // The charset the page names; else both readings go on until the end
    // tells whether it is UTF-8.
    std::unique_ptr<Reading> m_named;
    std::unique_ptr<Reading> m_utf8;
    std::unique_ptr<Reading> m_fallbackReading;
    // While the bytes are ASCII and the fallback reads ASCII as UTF-8 does,
    // the UTF-8 reading stands for both; the fallback reading starts from it
    // at the first other byte.
    bool m_asciiSoFar = false;
    Utf8Check m_check;
};
