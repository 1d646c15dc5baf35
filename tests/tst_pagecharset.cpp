#include "platform/PageCharset.h"
#include "support/BlockCuts.h"

#include <QStringEncoder>
#include <QTest>
#include <random>

namespace {

QByteArray encode(const char *charset, const QString &text)
{
    QStringEncoder encoder(charset);
    const QByteArray bytes = encoder(text);
    if (!encoder.isValid() || encoder.hasError())
        qFatal("%s cannot hold the sample", charset);
    return bytes;
}

const QString cats = QStringLiteral("Кошка ловит мышь. КОШКА! Ёж и кошка.");

struct Sample
{
    const char *encoder; // what makes the bytes
    const char *label;   // what the page calls them
    QString text;
    QByteArray charset; // what they are read as
};

const Sample samples[] = {
    {"windows-1251", "cp1251", cats, "windows-1251"},
    {"KOI8-R", "koi8-r", cats, "KOI8-R"},
    // Labelled Latin-1, written in its superset.
    {"windows-1252", "latin1", QStringLiteral("Straße Café – 5 €"), "windows-1252"},
    {"Shift_JIS", "shift_jis", QStringLiteral("猫と子猫、ネコ"), "Shift_JIS"},
    {"GB18030", "gb2312", QStringLiteral("猫和小猫"), "GB18030"},
    // 똠 is outside EUC-KR proper, in the superset that pages labelled so use.
    {"windows-949", "euc-kr", QStringLiteral("고양이와 새끼 고양이 똠"), "windows-949"},
    {"UTF-8", "utf-8", cats + QStringLiteral(" 猫"), "UTF-8"},
};

// Bytes of every charset's characters and of broken ones: leads without
// their trail, trails without their lead, surrogates, a NUL.
const QByteArray byteAlphabet = QByteArray("a \xD0\xBA\xC3\xE0\xA4\x95\xF0\x90\x8D\x88"
                                           "\xED\xA0\x80\xEF\xBB\xBF\xFF\xFE\x81\x30\x82"
                                           "\xD8\xDC\x3D\xB0\xA1") +
                                QByteArray(1, '\0');

QByteArray randomBytes(std::mt19937 &random, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += random() % 4 == 0 ? char(random() % 256)
                                   : byteAlphabet[int(random() % byteAlphabet.size())];
    return bytes;
}

// The text of bytes cut into blocks after each of the given ends.
QByteArray decodeInBlocks(const QByteArray &charset, QByteArrayView bytes,
                          const QList<qsizetype> &cuts)
{
    TextDecoder decoder(charset);
    QByteArray text;
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        text += decoder.decode(bytes.sliced(at, cut - at));
        at = cut;
    }
    text += decoder.decode(bytes.sliced(at));
    text += decoder.finish();
    return text;
}

} // namespace

class TestPageCharset : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void contentTypeCharset_data();
    void contentTypeCharset();
    void sniffsMeta_data();
    void sniffsMeta();
    void decodes_data();
    void decodes();
    void sharesUtf8();
    void decodesInBlocks_data();
    void decodesInBlocks();
    void brokenBytesInBlocks_data();
    void brokenBytesInBlocks();
    void checksUtf8InBlocks();
};

void TestPageCharset::labels_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("charset");

    const QList<std::pair<QByteArrayList, QByteArray>> groups = {
        {{"latin1", "ISO-8859-1", "iso_8859-1:1987", "ascii", "us-ascii", "windows-1252"},
         "windows-1252"},
        {{"cp1251", "windows-1251", "x-cp1251"}, "windows-1251"},
        {{"koi8-r", " KOI8-R\t", "koi8_r"}, "KOI8-R"},
        {{"iso-8859-9", "latin5"}, "windows-1254"},
        {{"shift_jis", "sjis", "ms932", "windows-31j"}, "Shift_JIS"},
        {{"gb2312", "gbk", "chinese", "gb18030"}, "GB18030"},
        {{"euc-kr", "ks_c_5601-1987", "windows-949"}, "windows-949"},
        {{"utf-16", "utf-16le"}, "UTF-16LE"},
        {{"utf-16be"}, "UTF-16BE"},
        {{"utf8", "UTF-8", "unicode-1-1-utf-8"}, "UTF-8"},
        // Names no charset, or none that a page is in; ICU would read the
        // empty name as its default and the comma as an option.
        {{"", "  ", "bogus", "x-user-defined", "utf-8,swaplfnl", "utf-32", "utf-7", "cp037"}, {}},
    };
    for (const auto &[labels, charset] : groups)
        for (const QByteArray &label : labels)
            QTest::addRow("'%s'", label.constData()) << label << charset;
}

void TestPageCharset::labels()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, charset);

    QCOMPARE(charsetForLabel(label), charset);
    if (!charset.isEmpty())
        QCOMPARE(charsetForLabel(charset), charset);
}

void TestPageCharset::contentTypeCharset_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("label");

    QTest::newRow("plain") << QByteArray("HTTP/1.1 200 OK\r\n"
                                         "Content-Type: text/html; charset=windows-1251\r\n"
                                         "Content-Length: 10\r\n")
                           << QByteArray("windows-1251");
    QTest::newRow("quoted, any case, line feeds only")
        << QByteArray("HTTP/1.1 200 OK\ncontent-TYPE:text/html;Charset = \"KOI8-R\" ;q=1\n")
        << QByteArray("KOI8-R");
    QTest::newRow("no charset") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n")
                                << QByteArray();
    QTest::newRow("no content type")
        << QByteArray("HTTP/1.1 200 OK\r\nServer: x\r\n") << QByteArray();
    QTest::newRow("redirect's charset is not the page's")
        << QByteArray("HTTP/1.1 301 Moved\r\nContent-Type: text/html; charset=koi8-r\r\n"
                      "Location: /next\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n")
        << QByteArray();
    QTest::newRow("last response's")
        << QByteArray("HTTP/1.1 302 Found\r\nContent-Type: text/html; charset=koi8-r\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=shift_jis\r\n")
        << QByteArray("shift_jis");
}

void TestPageCharset::contentTypeCharset()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, label);

    QCOMPARE(::contentTypeCharset(header), label);
}

void TestPageCharset::sniffsMeta_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("charset");

    // A byte that is not UTF-8 follows each head, so that a head that names
    // nothing leaves the fallback.
    QTest::newRow("charset") << QByteArray("<html><head><meta charset=\"koi8-r\">")
                             << QByteArray("KOI8-R");
    QTest::newRow("upper case, unquoted, slash")
        << QByteArray("<HTML><META/CHARSET=KOI8-R>") << QByteArray("KOI8-R");
    QTest::newRow("http-equiv") << QByteArray("<meta http-equiv=\"Content-Type\" "
                                              "content=\"text/html; charset=windows-1251\">")
                                << QByteArray("windows-1251");
    QTest::newRow("http-equiv after content, quotes inside")
        << QByteArray("<meta content='text/html;charset=\"shift_jis\"' http-equiv=content-type>")
        << QByteArray("Shift_JIS");
    QTest::newRow("content without http-equiv")
        << QByteArray("<meta content=\"text/html; charset=koi8-r\">") << QByteArray("windows-1252");
    QTest::newRow("in a comment")
        << QByteArray("<!-- <meta charset=\"koi8-r\"> --><meta charset=\"cp1251\">")
        << QByteArray("windows-1251");
    QTest::newRow("in another tag's attribute")
        << QByteArray("<img alt='> <meta charset=koi8-r>'><meta charset=cp1251>")
        << QByteArray("windows-1251");
    QTest::newRow("a tag that only starts with meta")
        << QByteArray("<metadata charset=koi8-r>") << QByteArray("windows-1252");
    QTest::newRow("unknown label, then a known one")
        << QByteArray("<meta charset=\"x-unknown\"><meta charset=\"koi8-r\">")
        << QByteArray("KOI8-R");
    QTest::newRow("UTF-16 named in ASCII")
        << QByteArray("<meta charset=\"utf-16le\">") << QByteArray("UTF-8");
    QTest::newRow("x-user-defined")
        << QByteArray("<meta charset=\"x-user-defined\">") << QByteArray("windows-1252");
    QTest::newRow("after the first 1024 bytes")
        << QByteArray("<html>" + QByteArray(1018, ' ') + "<meta charset=koi8-r>")
        << QByteArray("windows-1252");
    QTest::newRow("cut by the first 1024 bytes")
        << QByteArray("<html>" + QByteArray(1000, ' ') + "<meta charset=\"koi8-r\">")
        << QByteArray("windows-1252");
}

void TestPageCharset::sniffsMeta()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, charset);

    const QByteArray page = head + "\xE0</head>";
    QCOMPARE(sniffCharset(page, {}, "windows-1252"), charset);
}

void TestPageCharset::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("declared");
    QTest::addColumn<QByteArray>("fallback");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");

    for (const Sample &sample : samples) {
        const QString page = QStringLiteral("<p>") + sample.text + QStringLiteral("</p>");
        const QString head = QStringLiteral("<html><head><meta charset=\"%1\"></head>")
                                 .arg(QLatin1StringView(sample.label));
        QTest::addRow("%s by header", sample.label)
            << encode(sample.encoder, page) << QByteArray(sample.label) << QByteArray() << page
            << sample.charset;
        QTest::addRow("%s by meta", sample.label)
            << encode(sample.encoder, head + page) << QByteArray() << QByteArray() << head + page
            << sample.charset;
        QTest::addRow("%s as fallback", sample.label)
            << encode(sample.encoder, page) << QByteArray() << QByteArray(sample.label) << page
            << sample.charset;
    }

    const QByteArray cyrillic = encode("windows-1251", cats);
    const QString catsInWestern = QStringLiteral("Êîøêà ëîâèò ìûøü. ÊÎØÊÀ! ¨æ è êîøêà.");
    QTest::newRow("no label, default fallback")
        << cyrillic << QByteArray() << QByteArray() << catsInWestern << QByteArray("windows-1252");
    QTest::newRow("fallback that names nothing") << cyrillic << QByteArray() << QByteArray("bogus")
                                                 << catsInWestern << QByteArray("windows-1252");
    QTest::newRow("declared label that names nothing")
        << encode("KOI8-R", QStringLiteral("<meta charset=koi8-r>") + cats) << QByteArray("bogus")
        << QByteArray() << QStringLiteral("<meta charset=koi8-r>") + cats << QByteArray("KOI8-R");
    QTest::newRow("header over meta")
        << encode("KOI8-R", QStringLiteral("<meta charset=cp1251>") + cats) << QByteArray("koi8-r")
        << QByteArray() << QStringLiteral("<meta charset=cp1251>") + cats << QByteArray("KOI8-R");
    QTest::newRow("meta over UTF-8 check")
        << QByteArray("<meta charset=cp1251>plain") << QByteArray() << QByteArray()
        << QStringLiteral("<meta charset=cp1251>plain") << QByteArray("windows-1251");

    QStringEncoder utf16le(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16LE by its mark, over the header")
        << QByteArray(utf16le(cats)) << QByteArray("cp1251") << QByteArray() << cats
        << QByteArray("UTF-16LE");
    QTest::newRow("UTF-16BE by its mark")
        << encode("UTF-16BE", QChar(QChar::ByteOrderMark) + cats) << QByteArray() << QByteArray()
        << cats << QByteArray("UTF-16BE");
    QTest::newRow("UTF-8 by its mark, dropped")
        << QByteArray("\xEF\xBB\xBF" + cats.toUtf8()) << QByteArray("koi8-r") << QByteArray()
        << cats << QByteArray("UTF-8");
    QTest::newRow("UTF-16LE without a mark, by header")
        << encode("UTF-16LE", cats) << QByteArray("utf-16le") << QByteArray() << cats
        << QByteArray("UTF-16LE");
    QTest::newRow("UTF-16 without a mark is little-endian")
        << encode("UTF-16LE", cats) << QByteArray("utf-16") << QByteArray() << cats
        << QByteArray("UTF-16LE");

    // Bytes that are invalid in their charset read as U+FFFD and the rest
    // reads on.
    const QString bad = QStringLiteral("a\uFFFDb");
    QTest::newRow("invalid UTF-8")
        << QByteArray("a\xFF"
                      "b")
        << QByteArray("utf-8") << QByteArray() << bad << QByteArray("UTF-8");
    QTest::newRow("UTF-8 cut at the end by a size limit")
        << QByteArray("Кошка\xD0") << QByteArray() << QByteArray() << QStringLiteral("Кошка\uFFFD")
        << QByteArray("UTF-8");
    QTest::newRow("invalid Shift_JIS") << QByteArray("a\x81\x20"
                                                     "b")
                                       << QByteArray("sjis") << QByteArray()
                                       << QStringLiteral("a\uFFFD b") << QByteArray("Shift_JIS");
    QTest::newRow("invalid EUC-KR") << QByteArray("a\xB0 b") << QByteArray("euc-kr") << QByteArray()
                                    << QStringLiteral("a\uFFFD b") << QByteArray("windows-949");
    QTest::newRow("GB18030 cut inside a character")
        << QByteArray("a\x81\x30") << QByteArray("gb18030") << QByteArray()
        << QStringLiteral("a\uFFFD") << QByteArray("GB18030");
    QTest::newRow("odd byte of UTF-16")
        << QByteArray("a\0b", 3) << QByteArray("utf-16le") << QByteArray()
        << QStringLiteral("a\uFFFD") << QByteArray("UTF-16LE");
    QTest::newRow("unassigned single byte")
        << QByteArray("a\xA1"
                      "b")
        << QByteArray("iso-8859-8") << QByteArray() << bad << QByteArray("ISO-8859-8");
    QTest::newRow("empty") << QByteArray() << QByteArray("cp1251") << QByteArray() << QString()
                           << QByteArray("windows-1251");
}

void TestPageCharset::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, declared);
    QFETCH(QByteArray, fallback);
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);

    const DecodedText decoded =
        fallback.isNull() ? decodeText(bytes, declared) : decodeText(bytes, declared, fallback);
    QCOMPARE(QString::fromUtf8(decoded.text), text);
    QVERIFY(decoded.text.isValidUtf8());
    QCOMPARE(decoded.charset, charset);
    // The charset read back decodes the same bytes the same way, as a page
    // read again later does.
    QCOMPARE(decodeText(bytes, decoded.charset, "bogus").text, decoded.text);
}

// A page in UTF-8 is its own text.
void TestPageCharset::sharesUtf8()
{
    const QByteArray page = QByteArray("<p>") + cats.toUtf8();
    QCOMPARE(decodeText(page, {}).text.constData(), page.constData());
    QCOMPARE(decodeText(page, "utf-8").text.constData(), page.constData());
}

void TestPageCharset::decodesInBlocks_data()
{
    decodes_data();
}

// However a page is cut, reading it a block at a time gives its text.
void TestPageCharset::decodesInBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, declared);
    QFETCH(QByteArray, fallback);

    const DecodedText whole = decodeText(bytes, declared, fallback);
    const QByteArrayView unmarked = QByteArrayView(bytes).sliced(byteOrderMarkSize(bytes));
    for (const QList<qsizetype> &cuts : everyCut(unmarked.size()))
        QCOMPARE(decodeInBlocks(whole.charset, unmarked, cuts), whole.text);
}

void TestPageCharset::brokenBytesInBlocks_data()
{
    QTest::addColumn<QByteArray>("charset");
    for (const char *charset : {"UTF-8", "UTF-16LE", "UTF-16BE", "Shift_JIS", "GB18030",
                                "windows-949", "EUC-JP", "windows-1251"})
        QTest::newRow(charset) << QByteArray(charset);
}

// Characters cut and broken at every place read as when read whole.
void TestPageCharset::brokenBytesInBlocks()
{
    QFETCH(QByteArray, charset);

    std::mt19937 random(uint(qHash(charset)));
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = randomBytes(random, 1 + int(random() % 24));
        QByteArray whole;
        TextDecoder(charset).decodeInto(bytes, true, whole);
        QVERIFY(whole.isValidUtf8());
        for (const QList<qsizetype> &cuts : everyCut(bytes.size())) {
            const QByteArray text = decodeInBlocks(charset, bytes, cuts);
            if (text != whole)
                qWarning("bytes %s", bytes.toHex(' ').constData());
            QCOMPARE(text, whole);
        }
    }
}

// Bytes taken a block at a time are UTF-8 when sniffing takes them whole for
// it, a sequence cut at their end and all.
void TestPageCharset::checksUtf8InBlocks()
{
    std::mt19937 random(33);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = randomBytes(random, int(random() % 12));
        // Mostly UTF-8, but for a byte or a few at the end.
        if (round % 2 == 0)
            bytes = QByteArray("\xD0\xBA\xF0\x90\x8D\x88 a").repeated(int(random() % 3)) +
                    bytes.right(int(random() % 4));
        const bool utf8 = sniffCharset(bytes, {}, "windows-1251") == "UTF-8";
        for (const QList<qsizetype> &cuts : everyCut(bytes.size())) {
            Utf8Check check;
            qsizetype at = 0;
            bool possible = true;
            for (const qsizetype cut : cuts) {
                check.add(QByteArrayView(bytes).sliced(at, cut - at));
                possible = possible && check.possible();
                at = cut;
            }
            check.add(QByteArrayView(bytes).sliced(at));
            possible = possible && check.possible();
            const bool found = check.finish();
            if (found != utf8)
                qWarning("bytes %s", bytes.toHex(' ').constData());
            QCOMPARE(found, utf8);
            // What cannot be UTF-8 is told as soon as it is seen.
            QVERIFY(possible || !utf8);
        }
    }
}

QTEST_GUILESS_MAIN(TestPageCharset)
#include "tst_pagecharset.moc"
