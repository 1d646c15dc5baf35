#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// Case-insensitive matching that never moves a position: ASCII letters fold,
// and so do letters of valid UTF-8 whose upper-case form has the same byte
// length. Other bytes compare as they are. A NUL byte ends the searchable
// part of a text.

// Upper-cased copy of text, cut at its first NUL byte.
QByteArray foldCase(QByteArrayView text);

// First position at or after from where needle (already folded) occurs in
// haystack (already folded), never starting inside a UTF-8 sequence; -1 when
// there is none or the needle is empty.
qsizetype indexOfFolded(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

// As above, but the occurrence must also end at or before to. Bytes of the
// haystack beyond to still tell whether a position lies inside a sequence.
qsizetype indexOfFolded(QByteArrayView haystack, QByteArrayView needle, qsizetype from,
                        qsizetype to);

// The upper-cased copy of a text as foldCase makes it, folded a block at a time
// into a window that is reused, so that a search reads bytes folded a moment
// ago while they are still in cache. Searches that move forward together, a
// block at a time, fold every byte about once. The text must outlive it.
class FoldedText
{
public:
    // margin: how far past the end of its block a search is expected to read
    // (the longest needle, or a needle and what is checked after it).
    FoldedText(QByteArrayView text, qsizetype margin);

    qsizetype blockSize() const { return m_blockSize; }

    // Where the searchable part ends as far as is known: the end of the text
    // until a NUL has been met.
    qsizetype size() const { return m_size; }

    // indexOfFolded(foldCase(text), needle, from, to).
    qsizetype indexOf(QByteArrayView needle, qsizetype from, qsizetype to);

    // Block size of the texts folded from now on; tests shrink it to put block
    // edges everywhere.
    static qsizetype defaultBlockSize();
    static void setDefaultBlockSize(qsizetype size);

private:
    void load(qsizetype from, qsizetype length);

    QByteArrayView m_text;
    qsizetype m_blockSize;
    qsizetype m_margin;
    qsizetype m_size;
    qsizetype m_nulCheckedTo = 0;
    std::unique_ptr<uchar[]> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_base = 0;  // text position of m_buffer[0]
    qsizetype m_begin = 0; // the window holds the folded bytes [m_begin, m_end)
    qsizetype m_end = 0;
    qsizetype m_prefetchedTo = 0; // the text up to here has been asked for
};
