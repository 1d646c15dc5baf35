/*
 * Writes a run's manifest and journal and reads them back into a RunManifest. manifestJson builds
 * the top level through QJsonDocument and then splices in the rows as hand-made JSON text, one to
 * a line. parseManifest reads a whole text; readManifestStream reads one from a device block by
 * block, parsing each row alone, and answers Other for any shape it does not take apart, which
 * parseManifest then reads. Every read goes through Reader, whose getters throw Damage on a member
 * of the wrong kind or range; the top turns it into a problem text. JournalReader applies journal
 * lines to a manifest already read, and finish restores the list order.
 */
#include "search/RunManifest.h"

#include "platform/PageCharset.h"
#include "results/PrintableText.h"
#include "results/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Bounds on what a manifest may hold; a manifest past them is damaged.
constexpr qsizetype maxRows = 1000000;
// Cap on the engine report's entries and on the engine counts of the progress read back.
constexpr qsizetype maxEngines = 100000;
// Cap on one text member: Reader counts it in the UTF-16 units of a string, or in the base64
// length that this many bytes need.
constexpr qsizetype maxTextBytes = 1024 * 1024;
// Cap on byte counts, times and found counts: 2^48, about 2.8e14, well inside what a double holds
// exactly, so Reader::number can check that a value is whole.
constexpr qint64 maxCount = qint64(1) << 48;

// Written as the manifest's "format" and required by formatProblem; the journal's first line names
// journalFormatName instead.
const QLatin1String formatName("korvanel-run");
const QLatin1String journalFormatName("korvanel-journal");
// Row ids and orders are counters; a JSON number holds them exactly up to here.
constexpr qint64 maxKey = qint64(1) << 53;

// The state words, indexed by RunManifest::State: manifestJson writes stateNames[int(state)] and
// readTopLevel casts the found index back, so this order must follow the enum's.
const char *const stateNames[] = {"running", "done", "stopped", "failed"};
// The status words by ResultRow's status, from Red; "none" last, for a row not
// yet screened.
const char *const statusNames[] = {statusWord(ResultRow::Red), statusWord(ResultRow::Yellow),
                                   statusWord(ResultRow::Green), statusWord(ResultRow::Stopped),
                                   statusWord(ResultRow::NoStatus)};
// A failure word is a short word; a longer one is cut for showing.
constexpr qsizetype maxKindBytes = 64;

// A Latin-1 name as a QString, for member names, the fixed words and the charset label.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Whether bytes come back unchanged from a JSON string.
bool isJsonString(const QByteArray &bytes)
{
    // ASCII always survives; other bytes survive only when they are valid UTF-8, since invalid
    // sequences are replaced on the way through QString. A lone byte 0xE9, for instance, comes
    // back as three other bytes, so it fails here and is written as base64.
    return isAscii(bytes) || QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Bytes as a JSON string when they come back unchanged from one, else as
// {"base64": …}, so that every byte of a link survives.
QJsonValue bytesValue(const QByteArray &bytes)
{
    if (isJsonString(bytes))
        return QString::fromUtf8(bytes);
    // Base64 keeps every byte, so Reader::bytes gives back exactly what was written.
    return QJsonObject{{key("base64"), QString::fromLatin1(bytes.toBase64())}};
}

// Reading fails by throwing one of these; the reader turns it into its text.
struct Damage
{
    QString text;
};

[[noreturn]] void damaged(const QString &where, const QString &what)
{
    // With where "row 3" and what "\"link\" is not a text" the text is "row 3: \"link\" is not a
    // text"; at the top level where is empty and only what is given.
    throw Damage{where.isEmpty() ? what : where + QLatin1String(": ") + what};
}

// One JSON object and the place it stands, such as "options" or "engine 2". Each getter treats an
// absent member as a default and throws Damage, through fail, on a member of the wrong kind or out
// of range, so one bad member ends the whole read it belongs to.
class Reader
{
public:
    Reader(const QJsonObject &object, QString where) : m_object(object), m_where(std::move(where))
    {}

    QByteArray bytes(const char *name) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        // Null reads as absent: an empty text.
        if (value.isUndefined() || value.isNull())
            return {};
        QByteArray bytes;
        if (value.isString()) {
            // Counts UTF-16 units of the decoded string, not UTF-8 bytes, so a text near the cap
            // can give more bytes than maxTextBytes.
            if (value.toString().size() > maxTextBytes)
                fail(name, QStringLiteral("text too long"));
            bytes = value.toString().toUtf8();
            // Made for the longest UTF-8 the text could take: a list of many
            // rows keeps only what each text needs.
            bytes.squeeze();
        } else if (value.isObject() && value.toObject().value(key("base64")).isString()) {
            const QString encoded = value.toObject().value(key("base64")).toString();
            // The base64 of maxTextBytes bytes fits: 1048576 bytes make 349526 groups of four
            // characters, 1398104, just inside 1048576*4/3+4 = 1398105.
            if (encoded.size() > maxTextBytes * 4 / 3 + 4)
                fail(name, QStringLiteral("text too long"));
            // Strict decoding: a character outside base64 makes the member damaged rather than
            // being skipped.
            const auto decoded = QByteArray::fromBase64Encoding(
                encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(name, QStringLiteral("not base64"));
            bytes = *decoded;
        } else {
            // A number, a list, or an object without a base64 string.
            fail(name, QStringLiteral("not a text"));
        }
        return bytes;
    }

    bool boolean(const char *name, bool fallback = false) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        // Only absence gives the fallback; null is not a boolean and fails.
        if (value.isUndefined())
            return fallback;
        if (!value.isBool())
            fail(name, QStringLiteral("not true or false"));
        return value.toBool();
    }

    qint64 number(const char *name, qint64 lowest, qint64 highest) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        // An absent number reads as 0 moved into the range: with lowest 1, as for a journal row's
        // id, it reads as 1; with -1 to 1000000, as for an engine entry's row, it reads as 0.
        if (value.isUndefined())
            return std::clamp<qint64>(0, lowest, highest);
        // A value that is not a double gives NaN, which fails every comparison below.
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        // Whole and in range: 2.5 fails on the cast back, 3 passes; the bounds are qint64, so the
        // cast of a value in range keeps it.
        if (!value.isDouble() || !(number >= double(lowest) && number <= double(highest)) ||
            number != double(qint64(number)))
            fail(name, QStringLiteral("not a whole number from %1 to %2").arg(lowest).arg(highest));
        return qint64(number);
    }

    // One of the names, by its index.
    template <std::size_t N>
    int word(const char *name, const char *const (&names)[N], int fallback) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        if (value.isUndefined())
            return fallback;
        for (std::size_t i = 0; i < N; ++i) {
            // A value that is not a string gives an empty text, which matches none of the words.
            if (value.toString() == QLatin1String(names[i]))
                return int(i);
        }
        // fail does not return, so the function needs no final return.
        fail(name, QStringLiteral("not one of the known words"));
    }

    QJsonObject object(const char *name) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        // An absent object is empty, and a Reader over it gives each member's default: a manifest
        // without "options" reads the default settings.
        if (value.isUndefined())
            return {};
        if (!value.isObject())
            fail(name, QStringLiteral("not an object"));
        return value.toObject();
    }

    QJsonArray array(const char *name, qsizetype maximum) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        if (value.isUndefined())
            return {};
        if (!value.isArray())
            fail(name, QStringLiteral("not a list"));
        // Checked before any entry is read, so a list over the cap is refused whole.
        if (value.toArray().size() > maximum)
            fail(name, QStringLiteral("more than %1 entries").arg(maximum));
        return value.toArray();
    }

    QDateTime time(const char *name) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(name));
        if (value.isUndefined())
            return {};
        // manifestJson writes UTC with milliseconds; a member that is not a string reads as an
        // empty text and so fails too.
        QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!time.isValid())
            fail(name, QStringLiteral("not a date and time"));
        return time;
    }

    [[noreturn]] void fail(const char *name, const QString &what) const
    {
        // For member "bytes" of "engine 2" the text reads engine 2: "bytes" is not a whole number
        // from 0 to the bound.
        damaged(m_where, QLatin1Char('"') + key(name) + QLatin1String("\" is ") + what);
    }

    const QString &where() const { return m_where; }

private:
    QJsonObject m_object;
    QString m_where;
};

// Reads one engine report entry as engineJson writes it with exact texts; the members engineJson
// adds for people, links, failure and reason, are not read back.
EngineReportEntry engineEntry(const Reader &in)
{
    EngineReportEntry entry;
    entry.engine = in.bytes("engine");
    entry.url = in.bytes("url");
    entry.totals = in.boolean("totals");
    entry.row = int(in.number("row", -1, 1000000));
    entry.status = int(in.number("status", 0, 999));
    entry.bytes = in.number("bytes", 0, maxCount);
    entry.milliseconds = in.number("milliseconds", 0, maxCount);
    entry.found = in.number("found", 0, maxCount);
    const QByteArray error = in.bytes("error");
    // An error word this program knows becomes its HttpError; any other is kept, cut to
    // maxKindBytes, and engineJson writes it back unchanged.
    if (const std::optional<HttpError> known = HttpErrors::fromKind(error)) {
        entry.error = *known;
    } else {
        // Written by a later version: failed, for a reason shown as its word.
        entry.error = HttpError::Network;
        entry.unknownKind = error.left(maxKindBytes);
    }
    // engineJson writes "reading" only for a reading other than Read, so for the usual entry this
    // passes absent, empty bytes to readingOf.
    entry.reading = readingOf(in.bytes("reading"));
    if (entry.reading == EngineReportEntry::Reading::MissingSecret)
        entry.missingSecret = in.bytes("missingSecret").left(maxKindBytes);
    entry.redirectBudgetSpent = in.boolean("redirectBudgetSpent");
    entry.silenceTimeout = int(in.number("silenceTimeout", 0, 1000000000));
    entry.bodyCap = in.number("bodyCap", 0, maxCount);
    entry.proxy = in.bytes("proxy");
    return entry;
}

// Reads one row as rowJson and appendRow write it; its "id" and "order" are left to rowKey. A
// saved page is named by its bare file name and becomes a path inside runFolder.
ResultRow resultRow(const Reader &in, const QDir &runFolder)
{
    ResultRow row;
    row.engine = in.bytes("engine");
    row.link = in.bytes("link");
    row.size = in.bytes("size");
    row.httpStatus = int(in.number("httpStatus", 0, 999));
    row.reason = in.bytes("reason");
    row.bytes = in.number("bytes", 0, maxCount);
    // A label that names no charset reads as none: the page is sniffed.
    row.charset = charsetForLabel(in.bytes("charset"));
    // The full qint32 range, as the row's value is a qint32.
    row.value = qint32(
        in.number("value", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    row.caption = in.bytes("caption");
    // Absent gives NoStatus directly; the index of the last word, "none", is mapped to NoStatus
    // just below rather than kept as a status.
    row.status = in.word("status", statusNames, ResultRow::NoStatus);
    if (row.status == int(std::size(statusNames)) - 1)
        row.status = ResultRow::NoStatus;
    const QByteArray savedName = in.bytes("savedName");
    if (!savedName.isEmpty()) {
        const QString name = QString::fromUtf8(savedName);
        // A name isPlainFileName refuses is damage, with at most 200 characters of it in the
        // message.
        if (!isPlainFileName(name))
            damaged(in.where(),
                    QStringLiteral("the saved name \"%1\" is not a file of the run folder")
                        .arg(name.left(200)));
        // Joined to the folder being read, so a run folder moved whole still finds its pages.
        row.savedPath = runFolder.filePath(name);
    }
    return row;
}

// A size bound as the options hold it: whether it is on, and its kb text.
QJsonObject sizeObject(bool checked, const QByteArray &kb)
{
    return {{key("on"), checked}, {key("kb"), bytesValue(kb)}};
}

QJsonValue textValue(const QByteArray &text, JsonTexts texts)
{
    // Exact is what the manifest and journal use; the other kind passes the text through
    // printableText with invalid UTF-8 encoded.
    if (texts == JsonTexts::Exact)
        return bytesValue(text);
    return QString::fromUtf8(printableText(text, InvalidUtf8::Encode));
}

} // namespace

// linksNotScreened is written for readers of the file; readTopLevel reads back only the other five
// members.
QJsonObject progressJson(const RunProgress &progress)
{
    return {{key("engines"), progress.engines},
            {key("enginesAsked"), progress.enginesAsked},
            {key("links"), progress.links},
            {key("linksScreened"), progress.screened},
            {key("linksNotScreened"), progress.linksNotScreened()},
            {key("bytesReceived"), progress.bytes}};
}

QJsonObject engineJson(const EngineReportEntry &entry, JsonTexts texts)
{
    // QJsonObject writes its members sorted by name, whatever the order of insertion.
    QJsonObject object;
    object.insert(key("engine"), textValue(entry.engine, texts));
    object.insert(key("url"), textValue(entry.url, texts));
    object.insert(key("totals"), entry.totals);
    object.insert(key("row"), entry.row);
    object.insert(key("status"), entry.status);
    object.insert(key("bytes"), entry.bytes);
    object.insert(key("milliseconds"), entry.milliseconds);
    object.insert(key("found"), qint64(entry.found));
    // links repeats found for an entry that read links, not totals.
    if (!entry.totals)
        object.insert(key("links"), qint64(entry.found));
    // A kind kept from reading an unknown word goes back out as it came, rather than as the
    // Network word it was read as.
    object.insert(key("error"), textValue(entry.unknownKind.isEmpty()
                                              ? QByteArray(HttpErrors::words(entry.error).kind)
                                              : entry.unknownKind,
                                          texts));
    if (entry.reading != EngineReportEntry::Reading::Read)
        object.insert(key("reading"), textValue(readingWord(entry.reading), texts));
    if (!entry.missingSecret.isEmpty())
        object.insert(key("missingSecret"), textValue(entry.missingSecret, texts));
    object.insert(key("redirectBudgetSpent"), entry.redirectBudgetSpent);
    object.insert(key("silenceTimeout"), entry.silenceTimeout);
    object.insert(key("bodyCap"), entry.bodyCap);
    if (!entry.proxy.isEmpty())
        object.insert(key("proxy"), textValue(entry.proxy, texts));
    // For people and scripts; the reader does not need them.
    object.insert(key("failure"), textValue(entry.failureKind(), texts));
    object.insert(key("reason"), textValue(entry.reasonText(), texts));
    return object;
}

QJsonObject rowJson(const ResultRow &row, JsonTexts texts)
{
    // QJsonObject writes these members sorted by name; appendRow keeps that same order for the
    // rows it writes by hand.
    QJsonObject object;
    object.insert(key("engine"), textValue(row.engine, texts));
    object.insert(key("link"), textValue(row.link, texts));
    object.insert(key("size"), textValue(row.size, texts));
    object.insert(key("httpStatus"), row.httpStatus);
    object.insert(key("reason"), textValue(row.reason, texts));
    if (!row.savedPath.isEmpty())
        object.insert(key("savedName"), QFileInfo(row.savedPath).fileName());
    object.insert(key("bytes"), row.bytes);
    if (!row.charset.isEmpty())
        object.insert(key("charset"), key(row.charset.constData()));
    object.insert(key("value"), row.value);
    object.insert(key("caption"), textValue(row.caption, texts));
    object.insert(key("status"), key(statusWord(row.status)));
    return object;
}

namespace {

// Rows go straight into JSON text: a run's manifest and journal hold many,
// and a document object per row costs several times the text it gives.
void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    // Writes utf8 as a JSON string without a document: runs of plain bytes go out in one append,
    // and only quote, backslash and bytes below 0x20 are escaped. Bytes from 0x80 up go out as
    // they are, so the input must be valid UTF-8, which appendBytes checks first.
    out += '"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // The plain run before this byte goes out; plain then points past the byte.
        out += utf8.sliced(plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += "0123456789abcdef"[c >> 4];
            out += "0123456789abcdef"[c & 0xF];
        }
    }
    // The plain run after the last escape, or the whole text when none was needed.
    out += utf8.sliced(plain);
    out += '"';
}

// As bytesValue writes it.
void appendBytes(QByteArray &out, const QByteArray &bytes)
{
    // Chooses as bytesValue does, so a row written here reads back through Reader::bytes exactly.
    if (isJsonString(bytes)) {
        appendJsonString(out, bytes);
        return;
    }
    out += "{\"base64\":\"";
    out += bytes.toBase64();
    out += "\"}";
}

void appendMember(QByteArray &out, const char *name)
{
    // A comma before every member but the first: out ends with '{' only right after an object
    // opens, since each value written ends with a quote, a digit or '}'.
    if (!out.endsWith('{'))
        out += ',';
    out += '"';
    out += name;
    out += "\":";
}

// A row as rowJson gives it with exact texts, its members in the same order.
void appendRow(QByteArray &out, const ResultRow &row, const RunManifest::RowKey *rowKey)
{
    // rowKey, when given, adds "id" and "order" at their sorted places; journalRow passes none and
    // writes them outside the row.
    out += '{';
    appendMember(out, "bytes");
    out += QByteArray::number(row.bytes);
    appendMember(out, "caption");
    appendBytes(out, row.caption);
    if (!row.charset.isEmpty()) {
        appendMember(out, "charset");
        // The same text as rowJson's Latin-1 conversion: ASCII as it is, any other byte as the
        // UTF-8 of its Latin-1 character.
        appendJsonString(out, isAscii(row.charset) ? row.charset
                                                   : QString::fromLatin1(row.charset).toUtf8());
    }
    appendMember(out, "engine");
    appendBytes(out, row.engine);
    appendMember(out, "httpStatus");
    out += QByteArray::number(row.httpStatus);
    if (rowKey) {
        appendMember(out, "id");
        out += QByteArray::number(rowKey->id);
    }
    appendMember(out, "link");
    appendBytes(out, row.link);
    if (rowKey) {
        appendMember(out, "order");
        out += QByteArray::number(rowKey->order);
    }
    appendMember(out, "reason");
    appendBytes(out, row.reason);
    if (!row.savedPath.isEmpty()) {
        appendMember(out, "savedName");
        appendJsonString(out, QFileInfo(row.savedPath).fileName().toUtf8());
    }
    appendMember(out, "size");
    appendBytes(out, row.size);
    appendMember(out, "status");
    appendJsonString(out, statusWord(row.status));
    appendMember(out, "value");
    out += QByteArray::number(row.value);
    out += '}';
}

} // namespace

// The top level comes from QJsonDocument; the rows are spliced in by hand before its closing
// brace, so that each row takes one line and no document object per row is built.
QByteArray manifestJson(const RunManifest &manifest)
{
    const SearchOptions &options = manifest.options;
    QJsonObject root;
    root.insert(key("format"), formatName);
    root.insert(key("version"), runManifestVersion);
    // The journal mark is written only for a run that keeps a journal; without it the rows carry
    // no ids.
    if (!manifest.journal.isEmpty())
        root.insert(key("journal"), bytesValue(manifest.journal));
    root.insert(key("program"), bytesValue(manifest.program));
    // Times go out in UTC; an invalid time leaves the member out, which Reader::time reads back as
    // invalid.
    if (manifest.started.isValid())
        root.insert(key("started"), manifest.started.toUTC().toString(Qt::ISODateWithMs));
    if (manifest.ended.isValid())
        root.insert(key("ended"), manifest.ended.toUTC().toString(Qt::ISODateWithMs));
    root.insert(key("state"), key(stateNames[int(manifest.state)]));
    root.insert(key("searchString"), bytesValue(options.searchString));
    root.insert(key("wordsOk"), bytesValue(options.wordsOk));
    root.insert(key("wordsBad"), bytesValue(options.wordsBad));
    root.insert(key("allWords"), options.allWords);

    QJsonObject settings;
    // readTopLevel reads unknownSize, save and forceHtml as true when absent, showGoodOnly and the
    // size switches as false.
    settings.insert(key("unknownSize"), options.sizes.unknownSize);
    settings.insert(key("minSize"), sizeObject(options.sizes.minChecked, options.sizes.minKb));
    settings.insert(key("maxSize"), sizeObject(options.sizes.maxChecked, options.sizes.maxKb));
    settings.insert(key("save"), options.save);
    settings.insert(key("forceHtml"), options.forceHtml);
    settings.insert(key("showGoodOnly"), options.showGoodOnly);
    settings.insert(key("yellow"), bytesValue(manifest.yellow));
    settings.insert(key("maxRedirections"), bytesValue(manifest.maxRedirections));
    root.insert(key("options"), settings);

    QJsonArray engines;
    for (const EngineReportEntry &entry : manifest.engines)
        engines.append(engineJson(entry, JsonTexts::Exact));
    root.insert(key("engines"), engines);

    root.insert(key("progress"), progressJson(manifest.progress));

    // The rows close the object, one to a line.
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    json.chop(3); // "\n}\n"
    // With "\n}\n" chopped the last member's value ends the text, so the comma goes straight after
    // it; rows becomes the last member, at the 4-blank indent where RunList's topLevelMember looks
    // for top-level names.
    json += ",\n    \"rows\": [";
    // Ids and orders go out only with a journal and one key per row; otherwise the rows are bare,
    // as parseManifest reads keys only with a journal.
    const bool keyed = !manifest.journal.isEmpty() && manifest.keys.size() == manifest.rows.size();
    for (qsizetype i = 0; i < manifest.rows.size(); ++i) {
        json += i == 0 ? "\n        " : ",\n        ";
        appendRow(json, manifest.rows.at(i), keyed ? &manifest.keys.at(i) : nullptr);
    }
    // An empty list closes as "[]" on the rows line; a list with rows closes on a line of its own.
    json += manifest.rows.isEmpty() ? "]\n}\n" : "\n    ]\n}\n";
    return json;
}

namespace {

// Whether the top level names the format and a version this program reads;
// the problem, or empty.
QString formatProblem(const QJsonObject &root)
{
    // Any other format, or none, is not a run manifest.
    if (root.value(QLatin1StringView("format")).toString() != formatName)
        return QStringLiteral("not a run manifest");
    const QJsonValue version = root.value(QLatin1StringView("version"));
    // toInt(-1) gives -1 for a missing, fractional or text version, so it is refused; the message
    // shows a number found, or "(none)" when the member is not a number. Any version from 1 up to
    // runManifestVersion passes here, while readRunHeading takes only runManifestVersion itself.
    if (version.toInt(-1) < 1 || version.toInt(-1) > runManifestVersion)
        return QStringLiteral("version %1 is not known (this program reads up to version %2)")
            .arg(version.isDouble() ? QString::number(version.toDouble())
                                    : QStringLiteral("(none)"))
            .arg(runManifestVersion);
    return {};
}

// Every member of the top level but the rows.
void readTopLevel(const Reader &in, RunManifest &read)
{
    // Shared by parseManifest and readManifestStream, so both read each member alike; it fills
    // read in place and throws on damage.
    read.program = in.bytes("program");
    read.started = in.time("started");
    read.ended = in.time("ended");
    // An absent state reads as the first word, running.
    read.state = RunManifest::State(in.word("state", stateNames, 0));
    read.journal = in.bytes("journal").left(maxKindBytes);
    SearchOptions &options = read.options;
    options.searchString = in.bytes("searchString");
    options.wordsOk = in.bytes("wordsOk");
    options.wordsBad = in.bytes("wordsBad");
    options.allWords = in.boolean("allWords");

    // Nested Readers name their place, so a damaged member reads as options.minSize: and the
    // member's problem.
    const Reader settings(in.object("options"), QStringLiteral("options"));
    options.sizes.unknownSize = settings.boolean("unknownSize", true);
    const Reader minSize(settings.object("minSize"), QStringLiteral("options.minSize"));
    options.sizes.minChecked = minSize.boolean("on");
    options.sizes.minKb = minSize.bytes("kb");
    const Reader maxSize(settings.object("maxSize"), QStringLiteral("options.maxSize"));
    options.sizes.maxChecked = maxSize.boolean("on");
    options.sizes.maxKb = maxSize.bytes("kb");
    options.save = settings.boolean("save", true);
    options.forceHtml = settings.boolean("forceHtml", true);
    options.showGoodOnly = settings.boolean("showGoodOnly");
    read.yellow = settings.bytes("yellow");
    read.maxRedirections = settings.bytes("maxRedirections");

    const QJsonArray engines = in.array("engines", maxEngines);
    read.engines.reserve(engines.size());
    for (qsizetype i = 0; i < engines.size(); ++i) {
        // Numbered from 1 in messages.
        const QString where = QStringLiteral("engine %1").arg(i + 1);
        if (!engines.at(i).isObject())
            damaged(where, QStringLiteral("not an object"));
        read.engines.append(engineEntry(Reader(engines.at(i).toObject(), where)));
    }
    const Reader progress(in.object("progress"), QStringLiteral("progress"));
    read.progress.engines = int(progress.number("engines", 0, maxEngines));
    read.progress.enginesAsked = int(progress.number("enginesAsked", 0, maxEngines));
    read.progress.links = progress.number("links", 0, maxCount);
    read.progress.screened = progress.number("linksScreened", 0, maxCount);
    read.progress.bytes = progress.number("bytesReceived", 0, maxCount);
    // Not a member of its own: it follows the run's state.
    read.progress.stopped = read.state == RunManifest::State::Stopped;
}

RunManifest::RowKey rowKey(const Reader &row)
{
    // An absent id or order reads as 0.
    return {quint64(row.number("id", 0, maxKey)), quint64(row.number("order", 0, maxKey))};
}

} // namespace

// Reads a whole manifest text; the problem, or empty. *manifest is set only on success, so a
// failed read leaves it as it was.
QString parseManifest(const QByteArray &json, const QString &runFolder, RunManifest *manifest)
{
    // Checked before parsing, so an oversized text costs no parse.
    if (json.size() > maxManifestBytes)
        return QStringLiteral("larger than %1 bytes").arg(maxManifestBytes);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The offset is the byte at which QJsonDocument stopped.
    if (document.isNull())
        return QStringLiteral("not JSON: %1 at byte %2")
            .arg(parseError.errorString())
            .arg(parseError.offset);
    if (!document.isObject())
        return QStringLiteral("not a run manifest");
    const QJsonObject root = document.object();
    if (QString problem = formatProblem(root); !problem.isEmpty())
        return problem;

    const QDir folder(runFolder);
    RunManifest read;
    // Any Damage thrown in here ends the read with its text.
    try {
        const Reader in(root, QString());
        readTopLevel(in, read);
        const QJsonArray rows = in.array("rows", maxRows);
        read.rows.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QString where = QStringLiteral("row %1").arg(i + 1);
            if (!rows.at(i).isObject())
                damaged(where, QStringLiteral("not an object"));
            const Reader row(rows.at(i).toObject(), where);
            read.rows.append(resultRow(row, folder));
            // Keys are kept only for a run with a journal, one per row at the row's index.
            if (!read.journal.isEmpty())
                read.keys.append(rowKey(row));
        }
    } catch (const Damage &damage) {
        return damage.text;
    }
    *manifest = std::move(read);
    return {};
}

namespace {

// The manifest's text, block by block. Only the value being read is kept
// whole, so that a value larger than a block makes the next read as large
// as what is kept: reading stays linear in the text.
class ManifestText
{
public:
    // limit is how many bytes may be read from the device in all; past it the text ends as at the
    // device's end.
    ManifestText(QIODevice &device, qint64 limit) : m_device(device), m_left(limit) {}

    // What is kept from the read position on.
    QByteArrayView rest() const { return QByteArrayView(m_buffer).sliced(m_position); }
    // The caller moves past bytes it has looked at; nothing is dropped until the next more().
    void skip(qsizetype count) { m_position += count; }
    // More of the text after what is kept; false at its end or on a failure.
    bool more()
    {
        if (m_left <= 0 || m_failed)
            return false;
        // The consumed bytes go first; a view taken from rest() before this call no longer holds.
        if (m_position > 0) {
            m_buffer.remove(0, m_position);
            m_position = 0;
        }
        const qsizetype kept = m_buffer.size();
        // At least 64 KiB, or as much again as is kept: a value still incomplete at 200 KiB gets
        // 200 KiB more, so the scans double and their sum stays linear. Never past what is left of
        // the limit.
        const qint64 wanted = std::min<qint64>(m_left, std::max<qsizetype>(64 * 1024, kept));
        m_buffer.resize(kept + qsizetype(wanted));
        const qint64 got = m_device.read(m_buffer.data() + kept, wanted);
        // Only what arrived is kept; a failed read adds nothing.
        m_buffer.resize(kept + qsizetype(std::max<qint64>(got, 0)));
        if (got < 0)
            m_failed = true;
        if (got <= 0)
            return false;
        m_left -= got;
        return true;
    }
    // The blanks JSON allows before the next byte, which is returned; -1 at
    // the end.
    int next()
    {
        // The byte returned stays unread; the caller skips it.
        for (;;) {
            const QByteArrayView text = rest();
            qsizetype at = 0;
            while (at < text.size() && isBlank(text[at]))
                ++at;
            m_position += at;
            if (at < text.size())
                return uchar(text[at]);
            if (!more())
                return -1;
        }
    }
    // The length of the whole value at the read position, loaded; -1 when the
    // text ends first or the value's bounds do not read.
    qsizetype value()
    {
        // valueLength scans again from the start after each more(); the doubling there keeps this
        // linear.
        for (;;) {
            const qsizetype length = valueLength(rest());
            if (length != incomplete)
                return length;
            if (!more())
                return -1;
        }
    }
    bool failed() const { return m_failed; }

private:
    // Apart from -1, which valueLength gives for bounds that do not read.
    static constexpr qsizetype incomplete = -2;

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Only the bounds of a value: what lies between is left to the JSON
    // parser.
    static qsizetype valueLength(QByteArrayView text)
    {
        // Scalars, numbers, true, false and null, end at a blank, a comma or a closing bracket;
        // one reaching the end of what is kept may go on in the next block.
        if (text.isEmpty())
            return incomplete;
        const char first = text[0];
        if (first != '"' && first != '{' && first != '[') {
            qsizetype at = 0;
            while (at < text.size() && !isBlank(text[at]) && text[at] != ',' && text[at] != '}' &&
                   text[at] != ']')
                ++at;
            return at == text.size() ? incomplete : at;
        }
        // Strings are skipped with their escapes and brackets counted without matching their
        // kinds: {"a":[1,2]} gives 11, and "rows" with its quotes gives 6.
        int depth = 0;
        for (qsizetype at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"') {
                for (++at; at < text.size() && text[at] != '"'; ++at) {
                    // A backslash skips the next byte, so an escaped quote does not end the
                    // string.
                    if (text[at] == '\\')
                        ++at;
                }
                // The string runs past what is kept.
                if (at >= text.size())
                    return incomplete;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth < 0)
                    return -1;
            }
            // A string at depth 0 is the value itself and ends with its closing quote.
            if (depth == 0)
                return at + 1;
        }
        return incomplete;
    }

    QIODevice &m_device;
    qint64 m_left;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    bool m_failed = false;
};

} // namespace

ManifestStream readManifestStream(QIODevice &device, qint64 limit, const QString &runFolder,
                                  RunManifest *manifest)
{
    // The top level is taken apart here; each row, and the other members
    // together, go through the JSON parser as in the whole text. Anything of
    // another shape is left to parseManifest.
    ManifestText text(device, limit);
    // Other when the text only has a shape this reader does not take; Failed when the device
    // failed, whatever the shape.
    const auto other = [&text] {
        return text.failed() ? ManifestStream::Failed : ManifestStream::Other;
    };
    if (text.next() != '{')
        return other();
    text.skip(1);
    const QDir folder(runFolder);
    RunManifest read;
    // The members other than rows, copied as their text into one object for a single parse.
    QByteArray members = "{";
    bool rowsSeen = false;
    int c = text.next();
    // An empty object: no members, so the format check below refuses it.
    if (c == '}')
        text.skip(1);
    while (c != '}') {
        if (c != '"')
            return other();
        const qsizetype nameLength = text.value();
        // A name is a string, at least its two quotes.
        if (nameLength < 2)
            return other();
        // A view into the buffer, copied into members before next() can move it.
        const QByteArrayView name = text.rest().first(nameLength);
        // A name written with escapes could spell "rows".
        if (name.contains('\\'))
            return other();
        // Compared with its quotes, as the bytes stand.
        const bool isRows = name == QByteArrayView("\"rows\"");
        if (!isRows) {
            if (members.size() > 1)
                members += ',';
            members += name;
            members += ':';
        }
        text.skip(nameLength);
        if (text.next() != ':')
            return other();
        text.skip(1);
        if (text.next() < 0)
            return other();
        if (isRows) {
            // A second rows member, or one that is not a list, is left to parseManifest.
            if (rowsSeen || text.next() != '[')
                return other();
            rowsSeen = true;
            text.skip(1);
            int at = text.next();
            while (at != ']') {
                // A row must be an object; past maxRows the text is left to parseManifest, which
                // names the bound.
                if (at != '{' || read.rows.size() >= maxRows)
                    return other();
                const qsizetype length = text.value();
                if (length < 0)
                    return other();
                const QByteArrayView row = text.rest().first(length);
                // Parsed without a copy from the kept buffer, before skip and next can move it.
                const QJsonDocument document = QJsonDocument::fromJson(
                    QByteArray::fromRawData(row.data(), row.size()), nullptr);
                if (!document.isObject())
                    return other();
                try {
                    const Reader in(document.object(), QString());
                    read.rows.append(resultRow(in, folder));
                    // Keys are read for every row and dropped at the end when there is no journal,
                    // since the journal member may come after the rows.
                    read.keys.append(rowKey(in));
                } catch (const Damage &) {
                    // Said with the row's number by parseManifest.
                    return other();
                }
                text.skip(length);
                at = text.next();
                // A comma must be followed by another row: a comma right before ']' is not JSON.
                if (at == ',') {
                    text.skip(1);
                    at = text.next();
                    if (at == ']')
                        return other();
                } else if (at != ']') {
                    return other();
                }
            }
            text.skip(1);
        } else {
            const qsizetype length = text.value();
            if (length < 0)
                return other();
            // Copied as it is; the parse of members checks it.
            members += text.rest().first(length);
            text.skip(length);
        }
        c = text.next();
        if (c == ',') {
            text.skip(1);
            c = text.next();
            // A comma right before the closing brace.
            if (c == '}')
                return other();
        } else if (c == '}') {
            text.skip(1);
        } else {
            return other();
        }
    }
    // Only blanks may follow the object, and a read failure anywhere makes the answer Failed.
    if (text.next() != -1 || text.failed())
        return other();
    members += '}';
    const QJsonDocument document = QJsonDocument::fromJson(members, nullptr);
    if (!document.isObject())
        return other();
    const QJsonObject root = document.object();
    // A wrong format or version is left to parseManifest, which gives its message.
    if (!formatProblem(root).isEmpty())
        return other();
    try {
        readTopLevel(Reader(root, QString()), read);
    } catch (const Damage &) {
        // parseManifest tells the damage, with its place, from the same text.
        return other();
    }
    // As parseManifest reads it: keys only with a journal.
    if (read.journal.isEmpty())
        read.keys.clear();
    *manifest = std::move(read);
    return ManifestStream::Read;
}

namespace {

// JournalReader::add reads each journal line alone, so every record must stay on one line.
QByteArray journalLine(const QJsonObject &object)
{
    // Compact JSON has no line end inside: one object, one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The journal's first line: its format and the mark tying it to the manifest's "journal" member;
// JournalReader ignores a journal whose mark differs.
QByteArray journalStart(const QByteArray &mark)
{
    return journalLine({{key("format"), journalFormatName}, {key("journal"), bytesValue(mark)}});
}

QByteArray journalRow(const RunManifest::RowKey &rowKey, const ResultRow &row)
{
    // A row added or changed, on one line: its key outside the row object, and the row as
    // appendRow writes it without keys.
    QByteArray line = "{\"id\":" + QByteArray::number(rowKey.id) +
                      ",\"order\":" + QByteArray::number(rowKey.order) + ",\"row\":";
    appendRow(line, row, nullptr);
    return line + "}\n";
}

// A row taken off the list, named by its id alone.
QByteArray journalDropped(quint64 id)
{
    return journalLine({{key("id"), qint64(id)}, {key("dropped"), true}});
}

// The whole engine report, which replaces the one read before.
QByteArray journalEngines(const QList<EngineReportEntry> &engines)
{
    QJsonArray list;
    for (const EngineReportEntry &entry : engines)
        list.append(engineJson(entry, JsonTexts::Exact));
    return journalLine({{key("engines"), list}});
}

struct JournalReader::Private
{
    // The manifest being brought up to date, held by reference: it must outlive the reader.
    RunManifest &manifest;
    QDir folder;
    // Row index by id, for changes and drops to find their row.
    QHash<quint64, qsizetype> positionOfId;
    // One flag per row, index-aligned with rows and keys.
    std::vector<bool> dropped;
    // Every line counted, for the line numbers in messages.
    qint64 lines = 0;
    bool started = false;
    // Set when the first line's mark is not the manifest's; every later line is then passed over.
    bool stale = false;
    // Whether finish has anything to rebuild.
    bool changed = false;
};

JournalReader::JournalReader(RunManifest &manifest, const QString &runFolder)
    : d(new Private{manifest, QDir(runFolder), {}, {}})
{
    // Every row gets a key, so rows, keys and dropped stay index-aligned.
    if (manifest.keys.size() != manifest.rows.size())
        manifest.keys.resize(manifest.rows.size());
    d->positionOfId.reserve(manifest.rows.size());
    // A repeated id maps to the last row that has it, as QHash::insert replaces.
    for (qsizetype i = 0; i < manifest.keys.size(); ++i)
        d->positionOfId.insert(manifest.keys.at(i).id, i);
    d->dropped.assign(std::size_t(manifest.rows.size()), false);
}

JournalReader::~JournalReader() = default;

QString JournalReader::add(QByteArrayView line)
{
    // Counted before the stale check, so message numbers match the file's lines.
    ++d->lines;
    if (d->stale)
        return {};
    const QString where = QStringLiteral("journal line %1").arg(d->lines);
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &parseError);
    // A blank or broken line is a problem, not skipped.
    if (!document.isObject())
        return where + QStringLiteral(": not a JSON object");
    const QJsonObject object = document.object();
    RunManifest &manifest = d->manifest;
    try {
        const Reader in(object, where);
        // The first line must be the start line; only its mark decides whether the rest applies.
        if (!d->started) {
            if (object.value(key("format")).toString() != journalFormatName)
                damaged(where, QStringLiteral("not a run journal"));
            d->started = true;
            d->stale = in.bytes("journal") != manifest.journal;
            return {};
        }
        if (object.contains(key("engines"))) {
            const QJsonArray engines = in.array("engines", maxEngines);
            QList<EngineReportEntry> read;
            read.reserve(engines.size());
            for (qsizetype i = 0; i < engines.size(); ++i) {
                const QString at = where + QStringLiteral(", engine %1").arg(i + 1);
                if (!engines.at(i).isObject())
                    damaged(at, QStringLiteral("not an object"));
                read.append(engineEntry(Reader(engines.at(i).toObject(), at)));
            }
            // Replaced only once the whole list has read, so a damaged entry leaves the engines as
            // they were.
            manifest.engines = std::move(read);
            return {};
        }
        // From 1 up: an absent id reads as 1, and 0 is damage.
        const quint64 id = quint64(in.number("id", 1, maxKey));
        const qsizetype known = d->positionOfId.value(id, -1);
        // A drop of an id not known is passed over.
        if (in.boolean("dropped")) {
            if (known >= 0) {
                d->dropped[std::size_t(known)] = true;
                d->changed = true;
            }
            return {};
        }
        const quint64 order = quint64(in.number("order", 0, maxKey));
        // Read before anything changes, so a damaged row leaves the manifest as it was.
        ResultRow row =
            resultRow(Reader(in.object("row"), where + QStringLiteral(", row")), d->folder);
        d->changed = true;
        // A known id is changed in place, and taken back if it had been dropped.
        if (known >= 0) {
            manifest.rows[known] = std::move(row);
            manifest.keys[known].order = order;
            d->dropped[std::size_t(known)] = false;
            return {};
        }
        // A new id goes at the end; finish sets its place in the list.
        if (manifest.rows.size() >= maxRows)
            damaged(where, QStringLiteral("more than %1 rows").arg(maxRows));
        d->positionOfId.insert(id, manifest.rows.size());
        manifest.rows.append(std::move(row));
        manifest.keys.append({id, order});
        d->dropped.push_back(false);
    } catch (const Damage &damage) {
        return damage.text;
    }
    return {};
}

QString JournalReader::finish()
{
    // With no change the manifest keeps the order it was read in.
    if (!d->changed)
        return {};
    RunManifest &manifest = d->manifest;
    std::vector<qsizetype> order;
    order.reserve(std::size_t(manifest.rows.size()));
    for (qsizetype i = 0; i < manifest.rows.size(); ++i) {
        if (!d->dropped[std::size_t(i)])
            order.push_back(i);
    }
    // As the list stands: by value, greatest first, then by order.
    std::stable_sort(order.begin(), order.end(), [&manifest](qsizetype a, qsizetype b) {
        // Values 5, 9, 5 with orders 2, 7, 1 come out as 9, then the 5 of order 1, then the 5 of
        // order 2.
        const qint32 first = manifest.rows.at(a).value;
        const qint32 second = manifest.rows.at(b).value;
        if (first != second)
            return first > second;
        return manifest.keys.at(a).order < manifest.keys.at(b).order;
    });
    QList<ResultRow> rows;
    QList<RunManifest::RowKey> keys;
    rows.reserve(qsizetype(order.size()));
    keys.reserve(qsizetype(order.size()));
    for (const qsizetype i : order) {
        // Moved out: the old lists are replaced just below.
        rows.append(std::move(manifest.rows[i]));
        keys.append(manifest.keys.at(i));
    }
    manifest.rows = std::move(rows);
    manifest.keys = std::move(keys);
    // positionOfId and dropped still index the old positions, so finish comes after the last add.
    d->changed = false;
    return {};
}
