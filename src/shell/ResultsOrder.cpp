#include "shell/ResultsOrder.h"

#include "platform/TextCodec.h"
#include "results/ResultsModel.h"

#include <algorithm>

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

constexpr int ColumnCount = ResultsModel::ColumnCount;

} // namespace

ResultsOrder::ResultsOrder(QObject *parent, int blockLimit)
    : QAbstractProxyModel(parent), m_blockLimit(size_t(std::max(2, blockLimit)))
{}

void ResultsOrder::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(model);
    m_results = qobject_cast<const ResultsModel *>(model);
    if (m_results) {
        m_connections = {
            connect(m_results, &ResultsModel::rowEdited, this, &ResultsOrder::rowEdited),
            connect(m_results, &ResultsModel::rowDropped, this, &ResultsOrder::rowDropped),
            connect(m_results, &QAbstractItemModel::modelAboutToBeReset, this,
                    &ResultsOrder::beginResetModel),
            connect(m_results, &QAbstractItemModel::modelReset, this,
                    [this] {
                        rebuild();
                        endResetModel();
                    }),
            connect(m_results, &QAbstractItemModel::headerDataChanged, this,
                    &QAbstractItemModel::headerDataChanged),
            // New status marks for every row; the rows' own changes come by id.
            connect(m_results, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                        if (roles == QList<int>{Qt::DecorationRole} && rowCount() > 0)
                            emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                                             roles);
                    }),
        };
    }
    rebuild();
    endResetModel();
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
    beginResetModel();
    rebuild();
    endResetModel();
}

void ResultsOrder::sort(int column, Qt::SortOrder order)
{
    column = column < 0 || column >= ColumnCount ? -1 : column;
    if (column == m_column && order == m_order)
        return;
    m_column = column;
    m_order = order;
    beginResetModel();
    rebuild();
    endResetModel();
}

QModelIndex ResultsOrder::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex ResultsOrder::parent(const QModelIndex &) const
{
    return {};
}

int ResultsOrder::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

int ResultsOrder::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsOrder::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The captions are the list's whether or not any row shows.
    if (!m_results || orientation != Qt::Horizontal)
        return QAbstractProxyModel::headerData(section, orientation, role);
    return m_results->headerData(section, orientation, role);
}

QModelIndex ResultsOrder::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!m_results || !proxyIndex.isValid() || proxyIndex.model() != this)
        return {};
    const int row = m_results->displayRowOf(idAt(proxyIndex.row()));
    return row < 0 ? QModelIndex() : m_results->index(row, proxyIndex.column());
}

QModelIndex ResultsOrder::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!m_results || !sourceIndex.isValid() || sourceIndex.model() != m_results)
        return {};
    const int row = rowOf(m_results->idAt(sourceIndex.row()));
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}

ResultsModel::RowId ResultsOrder::idAt(int row) const
{
    if (row < 0)
        return 0;
    for (const std::vector<RowId> &block : m_blocks) {
        if (row < int(block.size()))
            return block[row];
        row -= int(block.size());
    }
    return 0;
}

int ResultsOrder::rowOf(RowId id) const
{
    const auto key = m_keys.constFind(id);
    return key == m_keys.cend() ? -1 : placeOf(*key).row;
}

bool ResultsOrder::accepts(const ResultRow &row) const
{
    if (m_filter.isEmpty())
        return true;
    if (!m_asciiFilter.isEmpty())
        return containsAscii(row.link, m_asciiFilter);
    return textFromBytes(row.link).contains(m_filter, Qt::CaseInsensitive);
}

ResultsOrder::Key ResultsOrder::keyOf(RowId id, const ResultRow &row) const
{
    Key key;
    key.value = row.value;
    key.stamp = m_results->orderOf(id);
    switch (m_column) {
    case ResultsModel::CaptionColumn:
        key.number = row.value;
        break;
    case ResultsModel::SizeColumn:
        key.number = sizeKey(row.size);
        break;
    case ResultsModel::TransferColumn:
        key.number = row.httpStatus;
        key.text = row.reason;
        break;
    case ResultsModel::EngineColumn:
        key.text = row.engine;
        break;
    case ResultsModel::LinkColumn:
        key.text = row.link;
        break;
    default:
        break;
    }
    return key;
}

bool ResultsOrder::before(const Key &a, const Key &b) const
{
    if (m_column >= 0) {
        int order = compareValues(a.number, b.number);
        if (order == 0)
            order = QByteArrayView(a.text).compare(b.text, Qt::CaseInsensitive);
        if (order != 0)
            return m_order == Qt::AscendingOrder ? order < 0 : order > 0;
    }
    // The list's own order among equals, whichever way the sort goes: by
    // value, greatest first, then by the moment the row got its value.
    if (a.value != b.value)
        return a.value > b.value;
    return a.stamp < b.stamp;
}

const ResultsOrder::Key &ResultsOrder::keyAt(RowId id) const
{
    return *m_keys.constFind(id);
}

ResultsOrder::Place ResultsOrder::placeOf(const Key &key) const
{
    Place place;
    if (m_blocks.empty())
        return place;
    // The first block whose last row does not stand before the key, or the
    // last block; then the first row there that does not.
    const auto stands = [this, &key](RowId id) { return before(keyAt(id), key); };
    const auto block = std::partition_point(
        m_blocks.begin(), m_blocks.end() - 1,
        [&stands](const std::vector<RowId> &ids) { return stands(ids.back()); });
    place.block = int(block - m_blocks.begin());
    place.offset = int(std::partition_point(block->begin(), block->end(), stands) - block->begin());
    for (int b = 0; b < place.block; ++b)
        place.row += int(m_blocks[b].size());
    place.row += place.offset;
    return place;
}

int ResultsOrder::insert(RowId id, const Key &key)
{
    const Place place = placeOf(key);
    m_keys.insert(id, key);
    if (m_blocks.empty())
        m_blocks.emplace_back();
    std::vector<RowId> &block = m_blocks[place.block];
    block.insert(block.begin() + place.offset, id);
    if (block.size() > m_blockLimit) {
        std::vector<RowId> second(block.begin() + std::ptrdiff_t(m_blockLimit / 2), block.end());
        block.resize(m_blockLimit / 2);
        m_blocks.insert(m_blocks.begin() + place.block + 1, std::move(second));
    }
    return place.row;
}

int ResultsOrder::take(RowId id)
{
    const Place place = placeOf(keyAt(id));
    std::vector<RowId> &block = m_blocks[place.block];
    block.erase(block.begin() + place.offset);
    if (block.empty())
        m_blocks.erase(m_blocks.begin() + place.block);
    m_keys.remove(id);
    return place.row;
}

void ResultsOrder::rebuild()
{
    m_blocks.clear();
    m_keys.clear();
    if (!m_results)
        return;
    std::vector<RowId> ids;
    const int count = m_results->rowCount();
    for (int row = 0; row < count; ++row) {
        const RowId id = m_results->idAt(row);
        const ResultRow &shown = m_results->rowById(id);
        if (!accepts(shown))
            continue;
        ids.push_back(id);
        m_keys.insert(id, keyOf(id, shown));
    }
    std::sort(ids.begin(), ids.end(),
              [this](RowId a, RowId b) { return before(keyAt(a), keyAt(b)); });
    for (size_t first = 0; first < ids.size(); first += m_blockLimit / 2) {
        const size_t last = std::min(ids.size(), first + m_blockLimit / 2);
        m_blocks.emplace_back(ids.begin() + qsizetype(first), ids.begin() + qsizetype(last));
    }
}

void ResultsOrder::rowEdited(RowId id)
{
    const ResultRow &row = m_results->rowById(id);
    const bool shown = m_keys.contains(id);
    const bool wanted = accepts(row);
    if (!shown && !wanted)
        return;
    if (!shown) {
        const Key key = keyOf(id, row);
        const int at = placeOf(key).row;
        beginInsertRows(QModelIndex(), at, at);
        insert(id, key);
        endInsertRows();
        return;
    }
    if (!wanted) {
        rowDropped(id);
        return;
    }
    const Key key = keyOf(id, row);
    if (key == keyAt(id)) {
        const int at = rowOf(id);
        emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
        return;
    }
    const int from = take(id);
    const int to = insert(id, key);
    // As the list does: new contents for the rows the move passes, and what
    // views keep (the current row, the selection) follows the row.
    if (to != from)
        followMove(from, to);
    emit dataChanged(index(qMin(from, to), 0), index(qMax(from, to), ColumnCount - 1));
}

void ResultsOrder::rowDropped(RowId id)
{
    if (!m_keys.contains(id))
        return;
    const int at = rowOf(id);
    beginRemoveRows(QModelIndex(), at, at);
    take(id);
    endRemoveRows();
}

void ResultsOrder::followMove(int from, int to)
{
    const MovedIndexes moved =
        movedIndexes(persistentIndexList(), from, to,
                     [this](int row, int column) { return createIndex(row, column); });
    if (!moved.before.isEmpty())
        changePersistentIndexList(moved.before, moved.after);
}
