#include "platform/PageCharset.h"
#include "results/PagePreview.h"
#include "support/UnblockingFifo.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// --- Straightforward versions of the preview steps ------------------------
// Each repeats its search from the first byte after every change, exactly as
// the steps read; the fast versions must agree with them on every input.

QByteArray literalLower(QByteArray text)
{
    // A case-insensitive search sees the text up to its first NUL byte.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

QByteArray literalCutBeforeBody(QByteArray text)
{
    const qsizetype body = literalLower(text).indexOf("<body");
    if (body < 0)
        return text;
    text.remove(0, body + 5);
    const qsizetype close = text.indexOf('>');
    if (close >= 0)
        text.remove(0, close + 1);
    return text;
}

QByteArray literalRemoveScripts(QByteArray text)
{
    for (;;) {
        const qsizetype open = text.indexOf("<script");
        const qsizetype close = text.indexOf("</script");
        if (open < 0 || close < 0 || close < open)
            return text;
        text.remove(open, close - open + 9);
    }
}

// One pass cuts the first "<"..">" span, then drops a ">" standing before
// the first "<". onTag sees every span cut. A pass that changes nothing ends
// the stripping, as nothing could change any more.
template <typename OnTag> QByteArray literalTagPasses(QByteArray text, OnTag onTag)
{
    while (text.contains('<')) {
        bool changed = false;
        qsizetype open = text.indexOf('<');
        qsizetype close = text.indexOf('>');
        if (close >= 0 && open < close) {
            onTag(text.mid(open, close - open + 1));
            text.remove(open, close - open + 1);
            changed = true;
        }
        open = text.indexOf('<');
        close = text.indexOf('>');
        if (open >= 0 && close >= 0 && close < open) {
            text.remove(close, 1);
            changed = true;
        }
        if (!changed)
            break;
    }
    return text;
}

QByteArray literalStripTags(const QByteArray &text)
{
    return literalTagPasses(text, [](const QByteArray &) {});
}

QByteArray literalCollapse(QByteArray text)
{
    qsizetype at;
    while ((at = text.indexOf("\r\n\r\n")) >= 0)
        text.remove(at, 2);
    return text;
}

QByteArray literalNbsp(QByteArray text)
{
    qsizetype at;
    while ((at = text.indexOf("&nbsp;")) >= 0)
        text.replace(at, 6, " ");
    while ((at = text.indexOf("&nbsp")) >= 0)
        text.replace(at, 5, " ");
    return text;
}

QByteArray literalReadLines(const QByteArray &file)
{
    QByteArray text;
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' || file[i] == '\n') {
            if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
                ++i;
            text += "\r\n";
        } else {
            text += file[i];
        }
    }
    if (!file.isEmpty() && !text.endsWith("\r\n"))
        text += "\r\n";
    return text;
}

QByteArray literalPreviewText(const QByteArray &page)
{
    return literalNbsp(
        literalCollapse(literalStripTags(literalRemoveScripts(literalCutBeforeBody(page)))));
}

QByteArrayList literalVisibleLines(const QByteArray &text)
{
    QByteArrayList lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.append(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.append(text[i]);
        }
    }
    lines.append(line);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        bool blank = true;
        for (const char c : std::as_const(lines[i]))
            blank = blank && uchar(c) <= 32;
        if (blank)
            lines.removeAt(i);
    }
    return lines;
}

QByteArray literalTagLink(QByteArray tag)
{
    const QByteArray lower = literalLower(tag);
    const struct
    {
        const char *marker;
        char end;
    } markers[] = {{"src=\"", '"'}, {"href=\"", '"'}, {"src=", ' '}, {"href=", ' '}};
    for (const auto &m : markers) {
        const qsizetype at = lower.indexOf(m.marker);
        if (at < 0)
            continue;
        tag.remove(0, at + qsizetype(qstrlen(m.marker)));
        const qsizetype end = tag.indexOf(m.end);
        if (end >= 0)
            tag.truncate(end);
        return tag;
    }
    return {};
}

QByteArrayList literalPageLinks(const QByteArray &page)
{
    QByteArrayList links;
    literalTagPasses(page, [&links](const QByteArray &tag) {
        const QByteArray link = literalTagLink(tag);
        if (!link.isEmpty())
            links.append(link);
    });
    return links;
}

// --- Random pages ----------------------------------------------------------

QByteArray randomPage(QRandomGenerator &random, const QByteArrayList &pieces, int maxPieces)
{
    QByteArray page;
    const int count = int(random.bounded(maxPieces + 1));
    for (int i = 0; i < count; ++i)
        page += pieces[int(random.bounded(int(pieces.size())))];
    return page;
}

QByteArray shown(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (uchar(c) < 32 || c == '\\') {
            out += '\\';
            out += QByteArray::number(uchar(c), 8);
        } else {
            out += c;
        }
    }
    return out;
}

using Step = QByteArray (*)(QByteArray);

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

} // namespace

class TestPagePreview : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void readsLines();
    void steps_data();
    void steps();
    void textMode_data();
    void textMode();
    void linksMode_data();
    void linksMode();
    void decoding_data();
    void decoding();
    void paneLines_data();
    void paneLines();
    void textStepsAgreeWithLiteralSteps_data();
    void textStepsAgreeWithLiteralSteps();
    void linksAgreeWithLiteralPasses_data();
    void linksAgreeWithLiteralPasses();

    void headOfALargePage_data();
    void headOfALargePage();
    void headIsTheStartOfTheWholePreview();
    void jobReadsTheFileInSteps();
    void jobReadsOnlyAPlainFile_data();
    void jobReadsOnlyAPlainFile();
};

void TestPagePreview::readsLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty file") << QByteArray() << QByteArray();
    QTest::newRow("last line without break") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n");
    QTest::newRow("last line with break") << QByteArray("a\r\n") << QByteArray("a\r\n");
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR before CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("LF CR is two breaks") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
    QTest::newRow("empty lines kept") << QByteArray("a\n\n") << QByteArray("a\r\n\r\n");
}

void TestPagePreview::readsLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);

    QCOMPARE(readSavedPageText(file), text);
}

void TestPagePreview::steps_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");

    const Step body = cutBeforeBody, scripts = removeScripts, tags = stripTags,
               blank = collapseBlankLines, nbsp = replaceNbsp;

    QTest::newRow("body: head dropped")
        << body << QByteArray("<title>T</title><body bg=1>x") << QByteArray("x");
    QTest::newRow("body: capitals") << body << QByteArray("a<BoDy>x") << QByteArray("x");
    QTest::newRow("body: first of several")
        << body << QByteArray("<body>a<body>b") << QByteArray("a<body>b");
    QTest::newRow("body: no closing") << body << QByteArray("a<body x") << QByteArray(" x");
    QTest::newRow("body: none") << body << QByteArray("<bod>a") << QByteArray("<bod>a");
    QTest::newRow("body: after NUL not found")
        << body << QByteArrayLiteral("a\0<body>b") << QByteArrayLiteral("a\0<body>b");

    QTest::newRow("scripts: one") << scripts << QByteArray("a<script>x</script>b")
                                  << QByteArray("ab");
    QTest::newRow("scripts: byte after the close")
        << scripts << QByteArray("a<script>x</scriptXb") << QByteArray("ab");
    QTest::newRow("scripts: close at the end")
        << scripts << QByteArray("a<script>x</script") << QByteArray("a");
    QTest::newRow("scripts: capitals stay")
        << scripts << QByteArray("a<SCRIPT>x</SCRIPT>b") << QByteArray("a<SCRIPT>x</SCRIPT>b");
    QTest::newRow("scripts: stray close stops")
        << scripts << QByteArray("</script><script>x</script>")
        << QByteArray("</script><script>x</script>");
    QTest::newRow("scripts: open without close")
        << scripts << QByteArray("a<script>x") << QByteArray("a<script>x");
    QTest::newRow("scripts: joined into a new open")
        << scripts << QByteArray("<scr<script>x</script>ipt>y</script>z") << QByteArray("z");
    QTest::newRow("scripts: joined into a new close")
        << scripts << QByteArray("</scr<script>1</script>ipt><script>2</script>z")
        << QByteArray("</script><script>2</script>z");

    QTest::newRow("tags: plain") << tags << QByteArray("a<b>c</b>d") << QByteArray("acd");
    QTest::newRow("tags: stray before a tag") << tags << QByteArray("a>b<i>c") << QByteArray("abc");
    QTest::newRow("tags: after the last tag") << tags << QByteArray("<i>a>b") << QByteArray("a>b");
    QTest::newRow("tags: nested open") << tags << QByteArray("a<b<c>d") << QByteArray("ad");
    QTest::newRow("tags: open without close")
        << tags << QByteArray("a<i>b<c d") << QByteArray("ab<c d");
    QTest::newRow("tags: stray then open without close")
        << tags << QByteArray("x>y<z") << QByteArray("xy<z");
    QTest::newRow("tags: none") << tags << QByteArray("a>b") << QByteArray("a>b");

    QTest::newRow("blank: run of breaks")
        << blank << QByteArray("a\r\n\r\n\r\n\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("blank: odd bytes around")
        << blank << QByteArray("\r\r\n\r\n\n") << QByteArray("\r\r\n\n");
    QTest::newRow("blank: single kept") << blank << QByteArray("a\r\nb") << QByteArray("a\r\nb");

    QTest::newRow("nbsp: both forms")
        << nbsp << QByteArray("a&nbsp;b&nbspc") << QByteArray("a b c");
    QTest::newRow("nbsp: other entities stay")
        << nbsp << QByteArray("&NBSP;&Nbsp&amp;&nbsp;;") << QByteArray("&NBSP;&Nbsp&amp; ;");
    QTest::newRow("nbsp: no new entity formed")
        << nbsp << QByteArray("&&nbsp;nbsp;") << QByteArray("& nbsp;");
}

void TestPagePreview::steps()
{
    QFETCH(Step, step);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);

    QCOMPARE(step(in), out);
}

void TestPagePreview::textMode_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("no body: title shown")
        << QByteArray("<html><head><title>Cats</title></head>\n<p>Many cats</p>\n")
        << QByteArrayList{"Cats", "Many cats"};
    QTest::newRow("body in capitals")
        << QByteArray("<HTML><TITLE>T</TITLE><BODY BGCOLOR=white>\nHello\n</BODY>")
        << QByteArrayList{"Hello"};
    QTest::newRow("script removed, script in capitals kept")
        << QByteArray("<body>\n<script>var a = 1;</script>one\n<SCRIPT>var b;</SCRIPT>two")
        << QByteArrayList{"one", "var b;two"};
    QTest::newRow("stray > before a tag, kept after the last")
        << QByteArray("<body>a > b<br>c > d") << QByteArrayList{"a  bc > d"};
    QTest::newRow("entities") << QByteArray("<body>a&nbsp;b&nbspc&NBSP;d&amp;e&lt;")
                              << QByteArrayList{"a b c&NBSP;d&amp;e&lt;"};
    QTest::newRow("entity formed by removing a tag")
        << QByteArray("<body>&nb<i>sp;x") << QByteArrayList{" x"};
    QTest::newRow("blank lines dropped, indentation kept")
        << QByteArray("<body>\n  first\n\n   \n\t \t\n\x01\x1f\n    second\n\n")
        << QByteArrayList{"  first", "    second"};
    QTest::newRow("high bytes are not blank")
        << QByteArray("<body>\n\xA0\n") << QByteArrayList{"\xA0"};
    QTest::newRow("open without close shown as it stands")
        << QByteArray("<body><b>bold</b> a < b\nand more")
        << QByteArrayList{"bold a < b", "and more"};
    QTest::newRow("nothing visible") << QByteArray("<body><p>\n</p>\n") << QByteArrayList();
}

void TestPagePreview::textMode()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, lines);

    QCOMPARE(visibleLines(previewText(readSavedPageText(file))), lines);
}

void TestPagePreview::linksMode_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("links");

    QTest::newRow("quoted src") << QByteArray("<img src=\"a.png\" alt=x>")
                                << QByteArrayList{"a.png"};
    QTest::newRow("unquoted href with a further attribute")
        << QByteArray("<a href=x.htm target=_top>") << QByteArrayList{"x.htm"};
    QTest::newRow("unquoted href at the end keeps >")
        << QByteArray("<a href=x.htm>") << QByteArrayList{"x.htm>"};
    QTest::newRow("quoted without closing quote")
        << QByteArray("<a href=\"x.htm>") << QByteArrayList{"x.htm>"};
    QTest::newRow("single quotes stay")
        << QByteArray("<a href='y.htm' id=1>") << QByteArrayList{"'y.htm'"};
    QTest::newRow("lowsrc before src")
        << QByteArray("<img lowsrc=\"l.gif\" src=\"s.gif\">") << QByteArrayList{"l.gif"};
    QTest::newRow("quoted src wins over quoted href")
        << QByteArray("<a href=\"h.htm\"><img src=\"s.gif\"></a><x href=\"h\" src=\"s\">")
        << QByteArrayList{"h.htm", "s.gif", "s"};
    QTest::newRow("quoted href wins over unquoted src")
        << QByteArray("<x src=a href=\"b\">") << QByteArrayList{"b"};
    QTest::newRow("capitals found, case of the link kept")
        << QByteArray("<A HREF=\"Big.HTM\">") << QByteArrayList{"Big.HTM"};
    QTest::newRow("empty link skipped")
        << QByteArray("<a href=\"\">x</a><a href=\"y\">") << QByteArrayList{"y"};
    QTest::newRow("head and scripts searched, repeats listed")
        << QByteArray("<head><script src=\"j.js\"></script></head><body><a href=\"j.js\">")
        << QByteArrayList{"j.js", "j.js"};
    QTest::newRow("stray > ignored") << QByteArray("x > y <a href=\"z\"> >") << QByteArrayList{"z"};
    QTest::newRow("open without close ends the list")
        << QByteArray("<a href=1><a href=\"2\"") << QByteArrayList{"1>"};
    QTest::newRow("no marker") << QByteArray("<p class=x><src>") << QByteArrayList();
    // U+017F, long s, is upper-cased to an ASCII S.
    QTest::newRow("no letter folds into a marker")
        << QByteArray("<img \xC5\xBFrc=\"x\" href=\"y\">") << QByteArrayList{"y"};
    QTest::newRow("marker after a NUL ignored")
        << QByteArray("<a \0href=\"x\"><a href=\"y\">", 25) << QByteArrayList{"y"};
}

void TestPagePreview::linksMode()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, links);

    QCOMPARE(pageLinks(readSavedPageText(file)), links);
}

void TestPagePreview::decoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("text");

    QTest::newRow("valid UTF-8") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC") << QByteArray("UTF-8")
                                 << QStringLiteral(u"café €");
    QTest::newRow("undeclared single bytes")
        << QByteArray("caf\xE9 \x80\x9F\x81") << QByteArray("windows-1252")
        << QStringLiteral(u"café €\u0178\u0081");
    QTest::newRow("meta charset") << QByteArray("<META CHARSET = 'KOI8-R'>\xF0\xD2\xC9")
                                  << QByteArray("KOI8-R") << QStringLiteral(u"При");
    QTest::newRow("http-equiv content")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
                      "\xF0")
        << QByteArray("KOI8-R") << QStringLiteral(u"П");
    QTest::newRow("latin-1 label read as windows-1252")
        << QByteArray("<meta charset=iso-8859-1>\x93x\x94") << QByteArray("windows-1252")
        << QStringLiteral(u"\u201Cx\u201D");
    // A page ending in a lone lead byte reads as UTF-8 cut short; these end
    // in a byte after it.
    QTest::newRow("unknown charset") << QByteArray("<meta charset=bogus-42>\xE9t")
                                     << QByteArray("windows-1252") << QStringLiteral(u"ét");
    // A page that names UTF-16 in ASCII is read as UTF-8, as browsers read it.
    QTest::newRow("UTF-16 label read as UTF-8") << QByteArray("<meta charset=utf-16>\xE9")
                                                << QByteArray("UTF-8") << QStringLiteral(u"\uFFFD");
    QTest::newRow("meta charset after a NUL") << QByteArray("\0<meta charset=koi8-r>\xF0", 23)
                                              << QByteArray("KOI8-R") << QStringLiteral(u"П");
    QTest::newRow("charset outside a meta tag ignored")
        << QByteArray("<p>charset=koi8-r</p>\xE9t") << QByteArray("windows-1252")
        << QStringLiteral(u"ét");
}

void TestPagePreview::decoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);

    if (encoding != "UTF-8" && encoding != "windows-1252" &&
        !QStringDecoder(encoding.constData()).isValid())
        QSKIP("this Qt has no converter for the encoding");

    QCOMPARE(sniffCharset(page, {}, "windows-1252"), encoding);
    // The whole page decodes as the tail of the expected text shows.
    QVERIFY2(decodePage(page).endsWith(text), qPrintable(decodePage(page)));
}

void TestPagePreview::paneLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("linksMode");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("text, UTF-8") << QByteArray(
                                        "<head><title>x</title></head><body>\r\ncaf\xC3\xA9\r\n")
                                 << false << QStringList{QStringLiteral(u"café")};
    QTest::newRow("text, declared in the head that is cut away")
        << QByteArray("<head><meta charset=\"windows-1251\"></head><body>\xCA\xEE\xF2") << false
        << QStringList{QStringLiteral(u"Кот")};
    QTest::newRow("text, windows-1252")
        << QByteArray("<body>\x80 5") << false << QStringList{QStringLiteral(u"€ 5")};
    QTest::newRow("links, split where the tag spans lines")
        << QByteArray("<a\nhref=\"p\nq\"><img src=\"\xC3\xA9.png\">") << true
        << QStringList{QStringLiteral(u"p"), QStringLiteral(u"q"), QStringLiteral(u"é.png")};
    QTest::newRow("links, none") << QByteArray("plain text") << true << QStringList();
}

void TestPagePreview::paneLines()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, linksMode);
    QFETCH(QStringList, lines);

    if (file.contains("windows-1251") && !QStringDecoder("windows-1251").isValid())
        QSKIP("this Qt has no converter for windows-1251");
    QCOMPARE(previewLines(file, linksMode), lines);
}

void TestPagePreview::textStepsAgreeWithLiteralSteps_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("maxPieces");

    // Small alphabets make the joins that a deletion can form likely.
    QTest::newRow("everything") << QByteArrayList{"<",       ">",        "a",
                                                  "b",       " ",        "\t",
                                                  "\r",      "\n",       "\r\n",
                                                  "&",       "&nbsp",    "&nbsp;",
                                                  "&nb",     "sp;",      ";",
                                                  "<script", "</script", "<scr",
                                                  "ipt",     "ipt>",     "<body",
                                                  "<BoDy",   "<i>",      "</i>",
                                                  "x>",      "\x01",     QByteArrayLiteral("\0")}
                                << 40;
    QTest::newRow("scripts") << QByteArrayList{"<script", "</script", "<scr", "</scr", "ipt",
                                               "<",       "/",        ">",    "x"}
                             << 16;
    QTest::newRow("tags") << QByteArrayList{"<", ">", "a", "<i>", "b>"} << 14;
    QTest::newRow("blank lines") << QByteArrayList{"\r", "\n", "\r\n", "\r\n\r\n", " ", "<i>", "a"}
                                 << 14;
    QTest::newRow("entities") << QByteArrayList{"&",  "&nb", "&nbsp", "&nbsp;", "nbsp",
                                                "sp", ";",   "<>",    "<i>"}
                              << 14;
    QTest::newRow("body") << QByteArrayList{"<body", "<BODY", "<bo", "dy",
                                            "<",     ">",     "a",   QByteArrayLiteral("\0")}
                          << 10;
}

void TestPagePreview::textStepsAgreeWithLiteralSteps()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, maxPieces);

    const struct
    {
        const char *name;
        Step fast;
        QByteArray (*literal)(QByteArray);
    } steps[] = {{"cutBeforeBody", cutBeforeBody, literalCutBeforeBody},
                 {"removeScripts", removeScripts, literalRemoveScripts},
                 {"collapseBlankLines", collapseBlankLines, literalCollapse},
                 {"replaceNbsp", replaceNbsp, literalNbsp}};
    const auto differs = [](const char *name, const QByteArray &input) {
        return qPrintable(QStringLiteral("%1 differs on \"%2\"")
                              .arg(QLatin1String(name), QLatin1String(shown(input))));
    };

    QRandomGenerator random(20240611);
    for (int round = 0; round < 20000; ++round) {
        const QByteArray page = randomPage(random, pieces, maxPieces);
        for (const auto &s : steps)
            QVERIFY2(s.fast(page) == s.literal(page), differs(s.name, page));
        QVERIFY2(stripTags(page) == literalStripTags(page), differs("stripTags", page));
        QVERIFY2(readSavedPageText(page) == literalReadLines(page),
                 differs("readSavedPageText", page));
        const QByteArray text = previewText(page);
        QVERIFY2(text == literalPreviewText(page), differs("previewText", page));
        QVERIFY2(visibleLines(text) == literalVisibleLines(text), differs("visibleLines", text));
    }
}

void TestPagePreview::linksAgreeWithLiteralPasses_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("maxPieces");

    QTest::newRow("attributes") << QByteArrayList{"<",     ">",       "a",
                                                  " ",     "\"",      "'",
                                                  "=",     "src=",    "src=\"",
                                                  "href=", "href=\"", "SRC=\"",
                                                  "HrEf=", "low",     "\r\n",
                                                  "<a ",   "<img ",   QByteArrayLiteral("\0")}
                                << 40;
    QTest::newRow("stray brackets") << QByteArrayList{"<", ">", "<a href=", "x", " ", "\""} << 14;
}

void TestPagePreview::linksAgreeWithLiteralPasses()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, maxPieces);

    QRandomGenerator random(1953);
    for (int round = 0; round < 20000; ++round) {
        const QByteArray page = randomPage(random, pieces, maxPieces);
        QVERIFY2(
            pageLinks(page) == literalPageLinks(page),
            qPrintable(
                QStringLiteral("pageLinks differs on \"%1\"").arg(QLatin1String(shown(page)))));
    }
}

void TestPagePreview::headOfALargePage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("linksMode");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("cut");

    const QByteArray three = "<body>one\r\ntwo\r\nthree\r\n";
    QTest::newRow("fits") << three << false << 3 << 11 << strings({"one", "two", "three"}) << false;
    QTest::newRow("one line too many")
        << three << false << 2 << 100 << strings({"one", "two"}) << true;
    QTest::newRow("characters end inside a line")
        << three << false << 10 << 8 << strings({"one", "two", "th"}) << true;
    QTest::newRow("characters end with a line")
        << three << false << 10 << 6 << strings({"one", "two"}) << true;
    QTest::newRow("a long line is decoded only in part")
        << QByteArray("<body>" + QByteArray(100000, 'x')) << false << 10 << 5 << strings({"xxxxx"})
        << true;
    QTest::newRow("a character outside the BMP is not split")
        << QByteArray("<body>a\xF0\x9F\x98\x80"
                      "b")
        << false << 10 << 2 << strings({"a"}) << true;
    QTest::newRow("links, one too many") << QByteArray("<a href=\"p\"><a href=\"q\"><a href=\"r\">")
                                         << true << 2 << 100 << strings({"p", "q"}) << true;
    QTest::newRow("links, cut inside a link that spans lines")
        << QByteArray("<a href=\"p\nq\"><a href=\"r\">") << true << 1 << 100 << strings({"p"})
        << true;
    QTest::newRow("links, all there")
        << QByteArray("<a href=\"p\"><i>") << true << 1 << 1 << strings({"p"}) << false;
}

void TestPagePreview::headOfALargePage()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, linksMode);
    QFETCH(int, maxLines);
    QFETCH(int, maxChars);
    QFETCH(QStringList, lines);
    QFETCH(bool, cut);

    const PreviewHead head = previewHead(file, linksMode, maxLines, maxChars);
    QCOMPARE(head.lines, lines);
    QCOMPARE(head.cut, cut);
}

void TestPagePreview::headIsTheStartOfTheWholePreview()
{
    // Whatever the limits, the head is where the whole preview begins: its
    // lines are the first ones, the last perhaps ended early, and it says it
    // was cut exactly when something is missing.
    const QByteArrayList pieces = {"<",      ">",   "a",      "bc",      " ",  "\r\n", "\n",
                                   "<body>", "<i>", "&nbsp;", "href=\"", "\"", "src=", "\xC3\xA9"};
    QRandomGenerator random(7001);
    for (int round = 0; round < 5000; ++round) {
        const QByteArray page = randomPage(random, pieces, 30);
        const bool linksMode = random.bounded(2) == 1;
        const QStringList whole = previewLines(page, linksMode);
        const int maxLines = int(random.bounded(6));
        const int maxChars = int(random.bounded(20));
        const PreviewHead head = previewHead(page, linksMode, maxLines, maxChars);
        const auto context = [&] {
            return qPrintable(QStringLiteral("%1 mode, %2 lines, %3 chars, page \"%4\"")
                                  .arg(linksMode ? QStringLiteral("links") : QStringLiteral("text"))
                                  .arg(maxLines)
                                  .arg(maxChars)
                                  .arg(QLatin1String(shown(page))));
        };
        QVERIFY2(head.lines.size() <= std::min<qsizetype>(maxLines, whole.size()), context());
        qsizetype chars = 0;
        for (qsizetype i = 0; i < head.lines.size(); ++i) {
            chars += head.lines[i].size();
            const bool last = i + 1 == head.lines.size();
            QVERIFY2(last ? whole[i].startsWith(head.lines[i]) : whole[i] == head.lines[i],
                     context());
        }
        QVERIFY2(chars <= maxChars, context());
        QVERIFY2(head.cut == (head.lines != whole), context());
    }
}

void TestPagePreview::jobReadsTheFileInSteps()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    QByteArray page = "<html><head><title>T</title></head><body>\n";
    for (int n = 0; page.size() < 5 * 1024 * 1024; ++n)
        page += "<p>line " + QByteArray::number(n) + " <a href=\"l" + QByteArray::number(n) +
                "\">x</a></p>\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(page);
    file.close();

    for (const bool linksMode : {false, true}) {
        PreviewJob job(path, linksMode);
        QVERIFY(job.error().isEmpty());
        QCOMPARE(job.fileSize(), page.size());
        int steps = 1;
        while (job.step())
            ++steps;
        // Five MiB are more than one step's read.
        QVERIFY2(steps > 4, qPrintable(QString::number(steps)));
        QVERIFY(job.error().isEmpty());
        const PreviewHead head = job.takeHead();
        const PreviewHead expected = previewHead(page, linksMode);
        QCOMPARE(head.lines, expected.lines);
        QCOMPARE(head.lines.size(), previewMaxLines);
        QVERIFY(head.cut);
    }

    PreviewJob missing(dir.filePath(QStringLiteral("gone.htm")), false);
    QVERIFY(!missing.error().isEmpty());
    QVERIFY(!missing.step());
}

void TestPagePreview::jobReadsOnlyAPlainFile_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("pipe") << QByteArray("pipe");
    QTest::newRow("link to a file elsewhere") << QByteArray("link");
    QTest::newRow("folder") << QByteArray("folder");
}

void TestPagePreview::jobReadsOnlyAPlainFile()
{
    QFETCH(QByteArray, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("1.htm"));
    std::unique_ptr<UnblockingFifo> fifo;
    if (kind == "pipe") {
        QVERIFY((fifo = std::make_unique<UnblockingFifo>(path))->created());
    } else if (kind == "link") {
        QFile secret(dir.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        QVERIFY(QFile::link(secret.fileName(), path));
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    PreviewJob job(path, false);
    QVERIFY(!job.error().isEmpty());
    QVERIFY(!job.step());
    QVERIFY(job.takeHead().lines.isEmpty());
    if (fifo)
        QVERIFY(!fifo->wasWaitedOn());
}

QTEST_GUILESS_MAIN(TestPagePreview)
#include "tst_pagepreview.moc"
