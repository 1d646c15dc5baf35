#include "engines/EngineQuery.h"

#include "platform/PercentEncoding.h"

#include <algorithm>
#include <tuple>

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Letters, digits, "_", "-" and ".".
bool isSecretName(QByteArrayView name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(),
                                          [](char c) { return isUnreserved(c) && c != '~'; });
}

// A template cut into literal text and placeholders.
struct Piece
{
    enum Kind
    {
        Text,
        Query,
        Count,
        Secret,  // text is the name
        Unknown, // text is the placeholder as written
        Unclosed,
    };
    Kind kind;
    QByteArray text;
};

QList<Piece> pieces(const QByteArray &text)
{
    QList<Piece> out;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf('{', at);
        if (open != at) {
            const qsizetype end = open < 0 ? text.size() : open;
            out.append({Piece::Text, text.sliced(at, end - at)});
            at = end;
            continue;
        }
        const qsizetype close = text.indexOf('}', open);
        if (close < 0) {
            out.append({Piece::Unclosed, text.sliced(open)});
            break;
        }
        const QByteArray name = text.sliced(open + 1, close - open - 1);
        if (name == "query")
            out.append({Piece::Query, QByteArray()});
        else if (name == "count")
            out.append({Piece::Count, QByteArray()});
        else if (name.startsWith("secret:") && isSecretName(QByteArrayView(name).sliced(7)))
            out.append({Piece::Secret, name.sliced(7)});
        else
            out.append({Piece::Unknown, text.sliced(open, close + 1 - open)});
        at = close + 1;
    }
    return out;
}

QByteArray encoded(const QByteArray &value, bool everyByte)
{
    QByteArray out;
    for (const char c : value) {
        if (!everyByte && isUnreserved(c))
            out.append(c);
        else
            appendPercentEncoded(out, c);
    }
    return out;
}

// One template filled in, where the text goes and what a secret becomes
// there.
class Filler
{
public:
    Filler(const QByteArray &searchString, const QByteArray &countText, const SecretValues &secrets,
           EngineQuery &query)
        : m_query(encoded(searchString, true)), m_count(encoded(countText, false)),
          m_secrets(secrets), m_out(query)
    {}

    enum class Place
    {
        Url,
        Body,
        Header,
    };

    // The filled-in text, and the same text with each secret shown by its
    // placeholder.
    std::pair<QByteArray, QByteArray> fill(const QByteArray &text, Place place)
    {
        QByteArray filled;
        QByteArray shown;
        for (const Piece &piece : pieces(text)) {
            QByteArray value;
            switch (piece.kind) {
            case Piece::Text:
            case Piece::Unknown:
            case Piece::Unclosed:
                value = piece.text;
                break;
            case Piece::Query:
                value = m_query;
                break;
            case Piece::Count:
                value = m_count;
                break;
            case Piece::Secret:
                filled += secret(piece.text, place);
                shown += "{secret:" + piece.text + '}';
                continue;
            }
            filled += value;
            shown += value;
        }
        return {filled, shown};
    }

private:
    QByteArray secret(const QByteArray &name, Place place)
    {
        const QByteArray value = m_secrets.value(name);
        const bool unfit = place == Place::Header &&
                           (value.contains('\r') || value.contains('\n') || value.contains('\0'));
        if (value.isEmpty() || unfit) {
            if (!m_out.missingSecrets.contains(name))
                m_out.missingSecrets.append(name);
            return {};
        }
        return place == Place::Header ? value : encoded(value, false);
    }

    const QByteArray m_query;
    const QByteArray m_count;
    const SecretValues &m_secrets;
    EngineQuery &m_out;
};

} // namespace

EngineQuery engineQuery(const EngineRow &row, const QByteArray &searchString,
                        const QByteArray &countText, const SecretValues &secrets)
{
    EngineQuery query;
    Filler filler(searchString, countText, secrets, query);
    query.method = row.method.isEmpty() ? QByteArrayLiteral("GET") : row.method;
    if (row.urlTemplate.isEmpty()) {
        query.url = BuildQueryUrl(row, searchString, countText);
        query.shownUrl = query.url;
    } else {
        std::tie(query.url, query.shownUrl) = filler.fill(row.urlTemplate, Filler::Place::Url);
    }
    if (query.method == "POST")
        query.body = filler.fill(row.bodyTemplate, Filler::Place::Body).first;
    if (!row.headers.isEmpty()) {
        for (const QByteArray &line : row.headers.split('\n'))
            query.headers.append(filler.fill(line, Filler::Place::Header).first);
    }
    query.cookies = row.cookies;
    return query;
}

QByteArrayList secretNames(const EngineRow &row)
{
    QByteArrayList names;
    for (const QByteArray *text : {&row.urlTemplate, &row.bodyTemplate, &row.headers}) {
        for (const Piece &piece : pieces(*text)) {
            if (piece.kind == Piece::Secret && !names.contains(piece.text))
                names.append(piece.text);
        }
    }
    return names;
}

QString templateProblem(const QByteArray &text)
{
    for (const Piece &piece : pieces(text)) {
        if (piece.kind == Piece::Unknown)
            return QStringLiteral("%1 is no placeholder")
                .arg(QString::fromUtf8(piece.text.left(80)));
        if (piece.kind == Piece::Unclosed)
            return QStringLiteral("a \"{\" is not closed");
    }
    return {};
}

QString headersProblem(const QByteArray &text)
{
    if (QString problem = templateProblem(text); !problem.isEmpty())
        return problem;
    for (const QByteArray &line : text.split('\n')) {
        if (line.contains('\r') || line.contains('\0'))
            return QStringLiteral("a line holds a carriage return or NUL");
        const QByteArray name = line.left(line.indexOf(':'));
        if (!line.contains(':') || name.isEmpty() || name.contains(' ') || name.contains('{'))
            return QStringLiteral("a line has no name and colon");
    }
    return {};
}
