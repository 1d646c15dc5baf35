#include "engines/CountEditor.h"

#include "engines/EngineTable.h"
#include "platform/WholeNumber.h"

#include <algorithm>

QByteArray countEditorPrompt(const EngineRow &row)
{
    return QByteArrayLiteral("Page count for ") + row.name + QByteArrayLiteral(" (1-") +
           row.maximumCount + ')';
}

QByteArray editedResultCount(const QByteArray &entered, const QByteArray &maximumCount)
{
    // The prompt shows 1 as the lower bound, but 0 is accepted and stored.
    const qint32 count = std::max<qint32>(readWholeNumber(entered, 10), 0);
    if (count > readWholeNumber(maximumCount, 0))
        return maximumCount;
    return QByteArray::number(count);
}
