#include "results/ResultsModel.h"

#include "platform/TextCodec.h"

#include <algorithm>

namespace {

struct Captions
{
    const char *column1;
    const char *column2;
    const char *column3;
};

constexpr Captions captionSets[] = {
    {"Words count", "Size (Kb)", "Link"},    // the list as the window defines it
    {"Word count", "Size (Kb)", "Links"},    // a search run
    {"Count", "Size (Kb)", "Search engine"}, // a result count
};

} // namespace

ResultsModel::ResultsModel(QObject *parent) : QAbstractTableModel(parent)
{
    setCaptionSet(StartUpCaptions);
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int ResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index))
        return {};
    const Slot &slot = m_slots[m_order[index.row()]];
    const ResultRow &row = slot.row;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case CaptionColumn:
            return textFromBytes(row.caption);
        case SizeColumn:
            return textFromBytes(row.size);
        default:
            return textFromBytes(row.link);
        }
    case Qt::DecorationRole:
        if (index.column() == CaptionColumn && row.status >= 0 && row.status < m_statusIcons.size())
            return m_statusIcons.at(row.status);
        return {};
    case Qt::ToolTipRole: {
        // The reason a row has no page is told on every cell, under the link
        // on the link's.
        const QString reason = textFromBytes(row.reason);
        if (index.column() == LinkColumn)
            return reason.isEmpty() ? textFromBytes(row.link)
                                    : textFromBytes(row.link) + QLatin1Char('\n') + reason;
        return reason.isEmpty() ? QVariant() : QVariant(reason);
    }
    case ValueRole:
        return row.value;
    case StatusRole:
        return row.status;
    case SavedPathRole:
        return row.savedPath;
    case LinkRole:
        return row.link;
    case CountRowRole:
        return row.countRow;
    case RowIdRole:
        return QVariant::fromValue(slot.id);
    default:
        return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= ColumnCount)
        return {};
    return textFromBytes(m_captions[section]);
}

void ResultsModel::clear()
{
    beginResetModel();
    m_slots.clear();
    m_freeSlots.clear();
    m_order.clear();
    m_slotOfId.clear();
    // Ids keep rising, so an id from before the clear never names a new row.
    endResetModel();
}

void ResultsModel::setCaptions(const QByteArray &caption1, const QByteArray &caption2,
                               const QByteArray &caption3)
{
    m_captions[CaptionColumn] = caption1;
    m_captions[SizeColumn] = caption2;
    m_captions[LinkColumn] = caption3;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void ResultsModel::setCaptionSet(CaptionSet set)
{
    const Captions &captions = captionSets[set];
    setCaptions(QByteArray(captions.column1), QByteArray(captions.column2),
                QByteArray(captions.column3));
}

ResultsModel::RowId ResultsModel::addRow(const ResultRow &row)
{
    int slotIndex;
    if (m_freeSlots.empty()) {
        slotIndex = int(m_slots.size());
        m_slots.emplace_back();
    } else {
        slotIndex = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    Slot &slot = m_slots[slotIndex];
    slot.id = ++m_lastId;
    slot.stamp = ++m_lastStamp;
    slot.row = row;
    m_slotOfId.insert(slot.id, slotIndex);

    const int position = placeFor(row.value, -1);
    beginInsertRows(QModelIndex(), position, position);
    m_order.insert(m_order.begin() + position, slotIndex);
    endInsertRows();
    return slot.id;
}

void ResultsModel::removeRow(RowId id)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    const int position = positionOf(m_slots[slotIndex]);
    beginRemoveRows(QModelIndex(), position, position);
    m_order.erase(m_order.begin() + position);
    m_slotOfId.remove(id);
    m_slots[slotIndex] = Slot();
    m_freeSlots.push_back(slotIndex);
    endRemoveRows();
}

void ResultsModel::setValue(RowId id, qint32 value)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    Slot &slot = m_slots[slotIndex];
    if (slot.row.value == value)
        return;

    const int from = positionOf(slot);
    const int to = placeFor(value, from);
    const bool moves = to != from;
    // The destination counts in the list as it is before the move.
    if (moves)
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    std::vector<int>::iterator first = m_order.begin() + from;
    std::vector<int>::iterator last = m_order.begin() + to;
    if (to > from)
        std::rotate(first, first + 1, last + 1);
    else if (to < from)
        std::rotate(last, first, first + 1);
    slot.row.value = value;
    slot.stamp = ++m_lastStamp;
    if (moves)
        endMoveRows();
    emitRowChanged(id, 0, ColumnCount - 1, {ValueRole});
}

void ResultsModel::setCaption(RowId id, const QByteArray &caption)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.caption = caption;
    emitRowChanged(id, CaptionColumn, CaptionColumn, {Qt::DisplayRole});
}

void ResultsModel::setStatus(RowId id, int status)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.status = status;
    emitRowChanged(id, 0, ColumnCount - 1, {Qt::DecorationRole, StatusRole});
}

void ResultsModel::setSize(RowId id, const QByteArray &size)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.size = size;
    emitRowChanged(id, SizeColumn, SizeColumn, {Qt::DisplayRole});
}

void ResultsModel::setSavedPath(RowId id, const QString &path)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.savedPath = path;
    emitRowChanged(id, 0, ColumnCount - 1, {SavedPathRole});
}

void ResultsModel::setReason(RowId id, const QByteArray &reason)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.reason = reason;
    emitRowChanged(id, 0, ColumnCount - 1, {Qt::ToolTipRole});
}

void ResultsModel::setTransfer(RowId id, int httpStatus, qint64 bytes)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.httpStatus = httpStatus;
    m_slots[slotIndex].row.bytes = bytes;
}

const ResultRow &ResultsModel::rowById(RowId id) const
{
    static const ResultRow none;
    const int slotIndex = findSlot(id);
    return slotIndex < 0 ? none : m_slots[slotIndex].row;
}

const ResultRow &ResultsModel::rowAt(int displayRow) const
{
    return m_slots[m_order.at(displayRow)].row;
}

ResultsModel::RowId ResultsModel::idAt(int displayRow) const
{
    return m_slots[m_order.at(displayRow)].id;
}

int ResultsModel::displayRowOf(RowId id) const
{
    const int slotIndex = findSlot(id);
    return slotIndex < 0 ? -1 : positionOf(m_slots[slotIndex]);
}

QList<ResultRow> ResultsModel::rowsInOrder() const
{
    QList<ResultRow> rows;
    rows.reserve(qsizetype(m_order.size()));
    for (int slotIndex : m_order)
        rows.append(m_slots[slotIndex].row);
    return rows;
}

void ResultsModel::setStatusIcons(const QVariantList &icons)
{
    m_statusIcons = icons;
    if (!m_order.empty())
        emit dataChanged(index(0, CaptionColumn), index(rowCount() - 1, CaptionColumn),
                         {Qt::DecorationRole});
}

bool ResultsModel::before(const Slot &a, const Slot &b) const
{
    if (a.row.value != b.row.value)
        return a.row.value > b.row.value;
    return a.stamp < b.stamp;
}

int ResultsModel::findSlot(RowId id) const
{
    return m_slotOfId.value(id, -1);
}

int ResultsModel::positionOf(const Slot &slot) const
{
    // Value and stamp together are unique and ordered, so the row is found by
    // bisection rather than by a walk through the list.
    const auto found = std::lower_bound(
        m_order.begin(), m_order.end(), slot,
        [this](int slotIndex, const Slot &key) { return before(m_slots[slotIndex], key); });
    Q_ASSERT(found != m_order.end() && &m_slots[*found] == &slot);
    return int(found - m_order.begin());
}

int ResultsModel::placeFor(qint32 value, int from) const
{
    const auto end =
        std::partition_point(m_order.begin(), m_order.end(), [this, value](int slotIndex) {
            return m_slots[slotIndex].row.value >= value;
        });
    int place = int(end - m_order.begin());
    if (from >= 0 && m_slots[m_order[from]].row.value >= value)
        --place;
    return place;
}

void ResultsModel::emitRowChanged(RowId id, int firstColumn, int lastColumn,
                                  const QList<int> &roles)
{
    const int position = displayRowOf(id);
    emit dataChanged(index(position, firstColumn), index(position, lastColumn), roles);
}

bool ResultsModel::isCell(const QModelIndex &index) const
{
    // Views probe with invalid indexes; only a wrong model or a stale row warns.
    return index.isValid() &&
           checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid);
}
