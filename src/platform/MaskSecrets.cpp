#include "platform/MaskSecrets.h"

#include <QList>
#include <algorithm>
#include <utility>

namespace {

QByteArray lowerHex(QByteArray encoded)
{
    for (qsizetype i = 0; i + 2 < encoded.size(); ++i) {
        if (encoded.at(i) == '%') {
            encoded[i + 1] = char(QChar::toLower(uchar(encoded.at(i + 1))));
            encoded[i + 2] = char(QChar::toLower(uchar(encoded.at(i + 2))));
        }
    }
    return encoded;
}

} // namespace

QByteArray maskSecrets(QByteArray text, const QHash<QByteArray, QByteArray> &values)
{
    // Each form of each value with its replacement, the longest first.
    QList<std::pair<QByteArray, QByteArray>> forms;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.value().size() < minMaskedSize)
            continue;
        const QByteArray mask = "{secret:" + it.key() + '}';
        const QByteArray encoded = it.value().toPercentEncoding();
        for (const QByteArray &form : {it.value(), encoded, lowerHex(encoded)})
            forms.append({form, mask});
    }
    if (forms.isEmpty())
        return text;
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });

    QByteArray masked;
    masked.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const QByteArrayView rest = QByteArrayView(text).sliced(at);
        const auto found = std::find_if(forms.cbegin(), forms.cend(), [&rest](const auto &form) {
            return rest.startsWith(form.first);
        });
        if (found == forms.cend()) {
            masked.append(text.at(at++));
        } else {
            masked.append(found->second);
            at += found->first.size();
        }
    }
    return masked;
}
