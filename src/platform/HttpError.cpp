#include "platform/HttpError.h"

namespace HttpErrors {

std::optional<HttpError> fromKind(QByteArrayView kind)
{
    for (const HttpErrorWords &line : httpErrorWords) {
        if (kind == QByteArrayView(line.kind))
            return line.error;
    }
    return std::nullopt;
}

QByteArray filled(const char *words, const QByteArray &figure)
{
    QByteArray text(words);
    return text.replace("%1", figure);
}

} // namespace HttpErrors
