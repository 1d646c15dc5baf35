#include "engines/JsonPath.h"

#include "engines/PatternExtractor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The same bound on one item as a pattern's.
constexpr qsizetype maxItemSize = 64 * 1024;

// One step down: into the value of a key, or into every element of an array.
struct Step
{
    bool each = false;
    QString key;
};

std::optional<QList<Step>> parsedPath(const QByteArray &path, QString *problem)
{
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("the path is empty"));
    QList<Step> steps;
    for (const QByteArray &part : path.split('.')) {
        qsizetype keyEnd = part.indexOf('[');
        if (keyEnd < 0)
            keyEnd = part.size();
        const QByteArray key = part.first(keyEnd);
        if (key.contains(']'))
            return fail(QStringLiteral("a \"]\" without its \"[\""));
        if (key.isEmpty() && !(steps.isEmpty() && keyEnd < part.size()))
            return fail(QStringLiteral("an empty key"));
        if (!key.isEmpty())
            steps.append(Step{false, QString::fromUtf8(key)});
        for (qsizetype at = keyEnd; at < part.size(); at += 2) {
            if (part.mid(at, 2) != "[]")
                return fail(QStringLiteral("a \"[\" that is not \"[]\" before a \".\""));
            steps.append(Step{true, QString()});
        }
    }
    return steps;
}

void appendValue(QByteArrayList &values, const QJsonValue &value)
{
    QByteArray text;
    if (value.isString()) {
        text = value.toString().toUtf8();
    } else if (value.isDouble()) {
        // Whole numbers beyond a double's 53 bits are read exactly.
        constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
        const qint64 whole = value.toInteger(notWhole);
        const double number = value.toDouble();
        if (whole != notWhole)
            text = QByteArray::number(whole);
        else if (std::isfinite(number))
            text = QByteArray::number(std::trunc(number), 'f', 0);
        else
            return;
    } else {
        return;
    }
    if (text.size() <= maxItemSize)
        values.append(text);
}

// Goes no deeper than the document, so a long path costs no more than the
// document does.
void collect(QByteArrayList &values, const QJsonValue &value, const QList<Step> &steps,
             qsizetype at)
{
    if (values.size() >= maxItemsPerPage)
        return;
    if (at == steps.size()) {
        appendValue(values, value);
    } else if (steps.at(at).each && value.isArray()) {
        for (const QJsonValue element : value.toArray())
            collect(values, element, steps, at + 1);
    } else if (!steps.at(at).each && value.isObject()) {
        collect(values, value.toObject().value(steps.at(at).key), steps, at + 1);
    }
}

} // namespace

QString jsonPathProblem(const QByteArray &path)
{
    QString problem;
    parsedPath(path, &problem);
    return problem;
}

QByteArrayList valuesAtJsonPath(const QJsonDocument &document, const QByteArray &path)
{
    QByteArrayList values;
    if (const auto steps = parsedPath(path, nullptr)) {
        const QJsonValue root =
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        collect(values, root, *steps, 0);
    }
    return values;
}
