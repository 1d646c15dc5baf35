#include "platform/PageCharset.h"
#include "search/PageTally.h"
#include "search/WordCounter.h"

#include <QStringEncoder>
#include <QTest>
#include <random>

namespace {

// Text that a page of each kind is written in: letters whose upper case has
// the same length and letters whose has not, both cases, and the list comma.
const QByteArrayList latinPieces = {"a", "A", "aa", "b", "B", " ", "<",
                                    ",", "é", "É",  "ÿ", "ß", "€"};
const QByteArrayList cyrillicPieces = {"a", "A", "к", "К", "ош", "ОШ", "ё", "Ё", " ", ",", "."};
const QByteArrayList japanesePieces = {"a", "A", "猫", "ネコ", "ｱ", "。", " ", "Ａ", "ａ"};
const QByteArrayList everyPiece = {"a", "A",  "aa", "к", "К", "é", "É",      "ı",
                                   "İ", "猫", "𐐨",  "𐐀", " ", ",", "\u00A0", "ｱ"};

struct PageKind
{
    const char *encoder;  // what writes its text
    const char *declared; // the label its response gives
    const char *fallback;
    const char *meta;             // the label a <meta> gives, when it has one
    const QByteArrayList *pieces; // UTF-8
    bool byteOrderMark;
    // Starts with a long run of ASCII, so that its first other byte comes
    // past the head and, in large pages, in a later piece.
    bool asciiFirst = false;
};

const PageKind pageKinds[] = {
    {"UTF-8", "", "windows-1252", nullptr, &everyPiece, false},
    {"UTF-8", "utf-8", "windows-1252", nullptr, &everyPiece, false},
    {"UTF-8", "", "windows-1251", nullptr, &everyPiece, true},
    {"UTF-8", "", "windows-1252", "utf-8", &everyPiece, false},
    {"windows-1251", "cp1251", "windows-1252", nullptr, &cyrillicPieces, false},
    {"windows-1251", "", "windows-1251", nullptr, &cyrillicPieces, false},
    {"windows-1251", "", "", "windows-1251", &cyrillicPieces, false},
    {"windows-1252", "", "bogus", nullptr, &latinPieces, false},
    {"Shift_JIS", "", "shift_jis", nullptr, &japanesePieces, false},
    {"Shift_JIS", "", "windows-1252", "sjis", &japanesePieces, false},
    {"GB18030", "gb2312", "", nullptr, &everyPiece, false},
    {"UTF-16LE", "", "windows-1252", nullptr, &everyPiece, true},
    {"UTF-16BE", "koi8-r", "windows-1252", nullptr, &everyPiece, true},
    {"UTF-16LE", "utf-16", "windows-1252", nullptr, &everyPiece, false},
    // A fallback of UTF-8 itself.
    {"windows-1251", "", "utf-8", nullptr, &cyrillicPieces, false},
    {"windows-1251", "", "windows-1251", nullptr, &cyrillicPieces, false, true},
    {"windows-1252", "", "bogus", nullptr, &latinPieces, false, true},
    {"Shift_JIS", "", "shift_jis", nullptr, &japanesePieces, false, true},
    {"UTF-8", "", "windows-1252", nullptr, &everyPiece, false, true},
    // Fallbacks that do not read ASCII as UTF-8 does.
    {"windows-1252", "", "utf-16le", nullptr, &latinPieces, false, true},
    {"ISO-2022-JP", "", "iso-2022-jp", nullptr, &japanesePieces, false, true},
};

class RandomPages
{
public:
    explicit RandomPages(quint32 seed) : m_random(seed) {}

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

    // About size bytes of a page of the kind, now and then with bytes the
    // charset does not hold, a NUL, or a character cut at its end.
    QByteArray page(const PageKind &kind, qsizetype size)
    {
        QString text;
        if (kind.meta)
            text += QStringLiteral("<head><meta charset=\"%1\"></head>")
                        .arg(QLatin1StringView(kind.meta));
        QStringEncoder encoder(kind.encoder);
        QByteArray page;
        if (kind.byteOrderMark)
            page = encoder(QString(QChar(QChar::ByteOrderMark)));
        page += encoder(text);
        // ASCII letters and spaces, so that terms run across its end.
        while (kind.asciiFirst && page.size() < size * 15 / 16) {
            static constexpr char ascii[] = "aAb B,  ";
            page += ascii[below(int(sizeof ascii) - 1)];
        }
        while (page.size() < size) {
            QByteArray run;
            for (int i = 0; i < 32; ++i)
                run += (*kind.pieces)[below(int(kind.pieces->size()))];
            page += encoder(QString::fromUtf8(run));
            // Filler of spaces, now and then long, so that letters land
            // on every side of a block's edge and far apart.
            if (below(3) == 0)
                page += encoder(QString(below(2) == 0 ? 1 + below(8) : below(3000), QChar(u' ')));
        }
        for (int bad = below(3); bad > 0 && below(2) == 0; --bad)
            page.insert(below(int(page.size())), char(0x80 + below(128)));
        if (below(8) == 0)
            page.insert(page.size() / 2 + below(int(page.size() / 2)), '\0');
        if (below(4) == 0)
            page.chop(1 + below(2));
        return page;
    }

    // A list of terms cut from the page as it reads, mostly whole
    // characters, in either case.
    QByteArray wordList(const QByteArray &text, bool forbidden)
    {
        if (forbidden && below(3) != 0)
            return {};
        QByteArray list = below(3) == 0 ? QByteArray(" ") : QByteArray();
        for (int terms = 1 + below(3); terms > 0; --terms) {
            if (below(6) == 0 || text.isEmpty()) {
                list += below(2) == 0 ? "aa" : "\xD0\xBA";
            } else {
                const qsizetype length = qMin<qsizetype>(1 + below(6), text.size());
                qsizetype begin = below(int(text.size() - length + 1));
                qsizetype end = begin + length;
                if (below(4) != 0) {
                    while (begin > 0 && (uchar(text[begin]) & 0xC0) == 0x80)
                        --begin;
                    while (end < text.size() && (uchar(text[end]) & 0xC0) == 0x80)
                        ++end;
                }
                QByteArray term = text.sliced(begin, end - begin);
                term.replace(',', ';');
                list += below(2) == 0 ? term.toLower() : term.toUpper();
            }
            if (terms > 1)
                list += ',';
        }
        return list;
    }

private:
    std::mt19937 m_random;
};

PageTally::Result tallyInBlocks(const PageKind &kind, const QByteArray &page,
                                const QList<qsizetype> &cuts, const QByteArray &ok,
                                const QByteArray &bad, bool allWords)
{
    PageTally tally(kind.declared, kind.fallback, ok, bad, allWords);
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        tally.add(QByteArrayView(page).sliced(at, cut - at));
        at = cut;
    }
    tally.add(QByteArrayView(page).sliced(at));
    return tally.finish();
}

} // namespace

class TestPageTally : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithWholePage_data();
    void agreesWithWholePage();
    void emptyPage();
};

void TestPageTally::agreesWithWholePage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("everyCut"); // else random blocks
    QTest::addColumn<int>("pages");

    for (int kind = 0; kind < int(std::size(pageKinds)); ++kind) {
        const PageKind &k = pageKinds[kind];
        const QByteArray name = QByteArray(k.encoder) + " declared '" + k.declared +
                                "' fallback '" + k.fallback + "' meta '" + (k.meta ? k.meta : "") +
                                (k.byteOrderMark ? "' marked" : "'") +
                                (k.asciiFirst ? ", ASCII first" : "");
        QTest::addRow("%s, cut everywhere", name.constData()) << kind << 90 << true << 6;
        QTest::addRow("%s, past the head, cut everywhere", name.constData())
            << kind << 1100 << true << 2;
        QTest::addRow("%s, random blocks", name.constData()) << kind << 200000 << false << 3;
    }
}

// For every page and every way of cutting it, the tally is what reading the
// page whole gives.
void TestPageTally::agreesWithWholePage()
{
    QFETCH(int, kind);
    QFETCH(int, pageSize);
    QFETCH(bool, everyCut);
    QFETCH(int, pages);

    const PageKind &pageKind = pageKinds[kind];
    QVERIFY(QStringEncoder(pageKind.encoder).isValid());
    RandomPages random(quint32(kind * 1000 + pageSize));
    for (int n = 0; n < pages; ++n) {
        const QByteArray page = random.page(pageKind, pageSize);
        const DecodedText whole = decodeText(page, pageKind.declared, pageKind.fallback);
        // Cutting everywhere tallies a page once per cut, so it takes one
        // set of word lists per page; random blocks take three.
        for (int round = 0; round < (everyCut ? 1 : 3); ++round) {
            const QByteArray ok = random.wordList(whole.text, false);
            const QByteArray bad = random.wordList(whole.text, true);
            const bool allWords = random.below(2) == 0;
            const qint32 value = pageValue(whole.text, ok, bad, allWords);

            QList<QList<qsizetype>> cutLists;
            if (everyCut) {
                // Two blocks cut at each place, and a byte at a time.
                for (qsizetype cut = 0; cut <= page.size(); ++cut)
                    cutLists.append(QList<qsizetype>{cut});
                QList<qsizetype> everyByte;
                for (qsizetype cut = 1; cut < page.size(); ++cut)
                    everyByte.append(cut);
                cutLists.append(everyByte);
            } else {
                // Two blocks cut at each place near the first byte that is
                // not ASCII, where a reading may start from another's; once
                // per page.
                const qsizetype notAscii = std::find_if(page.cbegin(), page.cend(),
                                                        [](char c) { return uchar(c) >= 0x80; }) -
                                           page.cbegin();
                for (qsizetype cut = qMax<qsizetype>(0, notAscii - 3);
                     pageKind.asciiFirst && round == 0 && cut <= qMin(page.size(), notAscii + 3);
                     ++cut)
                    cutLists.append(QList<qsizetype>{cut});
                for (int ways = 0; ways < 3; ++ways) {
                    QList<qsizetype> cuts;
                    const int largest = ways == 0 ? 8 : ways == 1 ? 3000 : 300000;
                    for (qsizetype at = random.below(largest); at < page.size();
                         at += 1 + random.below(largest))
                        cuts.append(at);
                    cutLists.append(cuts);
                }
            }
            for (const QList<qsizetype> &cuts : std::as_const(cutLists)) {
                const PageTally::Result result =
                    tallyInBlocks(pageKind, page, cuts, ok, bad, allWords);
                if (result.value != value || result.charset != whole.charset)
                    qWarning("page %d, ok '%s', bad '%s', %d cuts, first at %lld", n,
                             ok.toPercentEncoding().constData(),
                             bad.toPercentEncoding().constData(), int(cuts.size()),
                             cuts.isEmpty() ? -1LL : qlonglong(cuts.front()));
                QCOMPARE(result.charset, whole.charset);
                QCOMPARE(result.value, value);
                QCOMPARE(result.bytes, page.size());
            }
        }
    }
}

void TestPageTally::emptyPage()
{
    PageTally tally("utf-8", "windows-1252", "cat", "", false);
    tally.add({});
    const PageTally::Result result = tally.finish();
    QCOMPARE(result.value, 0);
    QVERIFY(result.charset.isEmpty());
    QCOMPARE(result.bytes, 0);
}

QTEST_GUILESS_MAIN(TestPageTally)
#include "tst_pagetally.moc"
