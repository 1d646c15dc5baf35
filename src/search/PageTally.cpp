#include "search/PageTally.h"

#include "platform/PageCharset.h"
#include "search/WordCounter.h"

PageTally::PageTally(QByteArray declaredLabel, QByteArray fallback, QByteArray wordsOk,
                     QByteArray wordsBad, bool allWords)
    : m_declared(std::move(declaredLabel)), m_fallback(std::move(fallback)),
      m_wordsOk(std::move(wordsOk)), m_wordsBad(std::move(wordsBad)), m_allWords(allWords)
{}

PageTally::~PageTally() = default;

void PageTally::add(QByteArrayView bytes)
{
    m_page.append(bytes);
}

PageTally::Result PageTally::finish()
{
    Result result;
    result.bytes = m_page.size();
    QByteArray text;
    if (!m_page.isEmpty()) {
        DecodedText decoded = decodeText(std::move(m_page), m_declared, m_fallback);
        result.charset = std::move(decoded.charset);
        text = std::move(decoded.text);
    }
    result.value = pageValue(text, m_wordsOk, m_wordsBad, m_allWords);
    return result;
}
