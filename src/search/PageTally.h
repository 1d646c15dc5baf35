#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads a page as its bytes arrive, a block at a time however they are cut,
// and tells what reading the whole page at once would: the charset it reads
// in and its value under the run's words. Holds no copy of the page.
class PageTally
{
public:
    // declaredLabel: the charset its response names, or the one a saved page
    // was read in before; fallback: the charset of pages that name none and
    // are not UTF-8.
    PageTally(QByteArray declaredLabel, QByteArray fallback, QByteArray wordsOk,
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
    QByteArray m_declared;
    QByteArray m_fallback;
    QByteArray m_wordsOk;
    QByteArray m_wordsBad;
    bool m_allWords = false;
    // Until the reading streams, the page is gathered.
    QByteArray m_page;
};
