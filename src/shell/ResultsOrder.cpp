#include "shell/ResultsOrder.h"

#include "platform/TextCodec.h"
#include "results/ResultsModel.h"

namespace {

// A saved page's size in kilobytes; -1 for "Download".
qint64 sizeKey(const QByteArray &size)
{
    bool ok = false;
    const qint64 kilobytes = size.toLongLong(&ok);
    return ok ? kilobytes : -1;
}

template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether text holds needle (lower-case ASCII), letter case aside.
bool containsAscii(const QByteArray &text, const QByteArray &needle)
{
    const qsizetype last = text.size() - needle.size();
    for (qsizetype at = 0; at <= last; ++at) {
        qsizetype i = 0;
        while (i < needle.size() && asciiLower(text[at + i]) == needle[i])
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

} // namespace

ResultsOrder::ResultsOrder(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void ResultsOrder::setSourceModel(QAbstractItemModel *model)
{
    m_results = qobject_cast<const ResultsModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

void ResultsOrder::setLinkFilter(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 128;
    m_asciiFilter = ascii ? text.toLatin1().toLower() : QByteArray();
    invalidateFilter();
}

bool ResultsOrder::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_filter.isEmpty() || !m_results || sourceParent.isValid())
        return true;
    const QByteArray &link = m_results->rowAt(sourceRow).link;
    if (!m_asciiFilter.isEmpty())
        return containsAscii(link, m_asciiFilter);
    return textFromBytes(link).contains(m_filter, Qt::CaseInsensitive);
}

bool ResultsOrder::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!m_results)
        return QSortFilterProxyModel::lessThan(left, right);
    const ResultRow &a = m_results->rowAt(left.row());
    const ResultRow &b = m_results->rowAt(right.row());
    int order = 0;
    switch (left.column()) {
    case ResultsModel::CaptionColumn:
        order = compareValues(a.value, b.value);
        break;
    case ResultsModel::SizeColumn:
        order = compareValues(sizeKey(a.size), sizeKey(b.size));
        break;
    case ResultsModel::TransferColumn:
        order = compareValues(a.httpStatus, b.httpStatus);
        if (order == 0)
            order = QByteArrayView(a.reason).compare(b.reason, Qt::CaseInsensitive);
        break;
    case ResultsModel::EngineColumn:
        order = QByteArrayView(a.engine).compare(b.engine, Qt::CaseInsensitive);
        break;
    default:
        order = QByteArrayView(a.link).compare(b.link, Qt::CaseInsensitive);
        break;
    }
    if (order != 0)
        return order < 0;
    // The sort keeps whatever order it finds among equals; the list's own
    // order is the one to keep, whichever way the sort goes.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}
