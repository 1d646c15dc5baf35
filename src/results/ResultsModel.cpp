#include "results/ResultsModel.h"

#include "platform/TextCodec.h"
#include "results/PrintableText.h"

#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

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

// The captions of the two columns that every caption set shares.
constexpr const char *transferCaption = "Status";
constexpr const char *engineCaption = "Engine";

// Words for the statuses that end a page's road most often; the number alone
// for the others.
const char *statusPhrase(int status)
{
    switch (status) {
    case 400:
        return "bad request";
    case 401:
        return "unauthorised";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 410:
        return "gone";
    case 429:
        return "too many requests";
    case 500:
        return "server error";
    case 502:
        return "bad gateway";
    case 503:
        return "unavailable";
    case 504:
        return "gateway time-out";
    default:
        return nullptr;
    }
}

} // namespace

QByteArray transferText(const ResultRow &row)
{
    QByteArray text;
    if (row.httpStatus > 0)
        text = QByteArray::number(row.httpStatus);
    QByteArray why = row.reason;
    if (why.isEmpty())
        if (const char *phrase = statusPhrase(row.httpStatus))
            why = phrase;
    if (!why.isEmpty())
        text += (text.isEmpty() ? "" : " \xc2\xb7 ") + why;
    return text;
}

ResultsModel::ResultsModel(QObject *parent) : QAbstractTableModel(parent)
{
    setCaptionSet(StartUpCaptions);
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : sizeOf(m_root);
}

int ResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index))
        return {};
    const Slot &slot = m_slots[slotAt(index.row())];
    const ResultRow &row = slot.row;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case CaptionColumn:
            return textFromBytes(row.caption);
        case SizeColumn:
            return textFromBytes(row.size);
        case TransferColumn:
            return shownText(transferText(row), maxShownLineChars);
        case EngineColumn:
            return shownText(row.engine, maxShownLineChars);
        default:
            return textFromBytes(row.link);
        }
    case Qt::DecorationRole:
        if (index.column() == CaptionColumn && row.status >= 0 && row.status < m_statusIcons.size())
            return m_statusIcons.at(row.status);
        return {};
    case Qt::ToolTipRole: {
        // The reason a row has no page is told on every cell, under the link
        // on the link's; a link of megabytes only in part.
        const QString reason = shownText(row.reason, maxShownLineChars);
        if (index.column() == LinkColumn) {
            const QString link = shownText(row.link, maxShownLineChars);
            return reason.isEmpty() ? link : link + QLatin1Char('\n') + reason;
        }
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
    case CharsetRole:
        return row.charset;
    default:
        return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

QStringList ResultsModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

QMimeData *ResultsModel::mimeData(const QModelIndexList &indexes) const
{
    // Each row once, in the order given; a count row's engine name and what
    // is no web address stay behind.
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (isCell(index) && !rows.contains(index.row()))
            rows.append(index.row());
    }
    QList<QUrl> urls;
    QStringList lines;
    for (const int position : std::as_const(rows)) {
        const ResultRow &row = m_slots[slotAt(position)].row;
        const QUrl url = QUrl::fromEncoded(row.link, QUrl::StrictMode);
        if (row.countRow || !url.isValid() || url.isRelative())
            continue;
        urls.append(url);
        lines.append(url.toString(QUrl::FullyEncoded));
    }
    if (urls.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    mime->setText(lines.join(QLatin1Char('\n')));
    return mime;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= ColumnCount)
        return {};
    if (section == TransferColumn)
        return QString::fromLatin1(transferCaption);
    if (section == EngineColumn)
        return QString::fromLatin1(engineCaption);
    return textFromBytes(m_captions[section]);
}

void ResultsModel::clear()
{
    beginResetModel();
    m_slots.clear();
    m_freeSlots.clear();
    m_root = -1;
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
    emit headerDataChanged(Qt::Horizontal, CaptionColumn, LinkColumn);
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

    const int position = rankOf(slot.key());
    beginInsertRows(QModelIndex(), position, position);
    link(slotIndex);
    endInsertRows();
    const RowId id = m_slots[slotIndex].id;
    emit rowEdited(id);
    return id;
}

void ResultsModel::setRows(QList<ResultRow> rows)
{
    beginResetModel();
    m_slots.clear();
    m_freeSlots.clear();
    m_root = -1;
    m_slotOfId.clear();
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&rows](int a, int b) { return rows.at(a).value > rows.at(b).value; });
    m_slots.resize(order.size());
    m_slotOfId.reserve(qsizetype(order.size()));
    // Slots in display order make the tree in one pass: each new slot takes
    // the right spine's slots of lower priority as its left subtree.
    std::vector<int> spine;
    for (int position = 0; position < int(order.size()); ++position) {
        Slot &slot = m_slots[position];
        slot.id = ++m_lastId;
        slot.stamp = ++m_lastStamp;
        slot.row = std::move(rows[order[position]]);
        slot.priority = nextPriority();
        m_slotOfId.insert(slot.id, position);
        int below = -1;
        while (!spine.empty() && m_slots[spine.back()].priority < slot.priority) {
            below = spine.back();
            spine.pop_back();
        }
        slot.left = below;
        if (!spine.empty())
            m_slots[spine.back()].right = position;
        spine.push_back(position);
    }
    if (!spine.empty())
        m_root = spine.front();
    // Sizes, children before their parents.
    std::vector<std::pair<int, bool>> stack;
    if (m_root >= 0)
        stack.emplace_back(m_root, false);
    while (!stack.empty()) {
        auto [node, childrenDone] = stack.back();
        stack.pop_back();
        if (childrenDone) {
            resize(node);
            continue;
        }
        stack.emplace_back(node, true);
        for (int child : {m_slots[node].left, m_slots[node].right}) {
            if (child >= 0)
                stack.emplace_back(child, false);
        }
    }
    endResetModel();
}

void ResultsModel::removeRow(RowId id)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    const int position = positionOf(m_slots[slotIndex]);
    beginRemoveRows(QModelIndex(), position, position);
    m_root = unlink(m_root, m_slots[slotIndex].key());
    m_slotOfId.remove(id);
    m_slots[slotIndex] = Slot();
    m_freeSlots.push_back(slotIndex);
    endRemoveRows();
    emit rowDropped(id);
}

void ResultsModel::setValue(RowId id, qint32 value)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    Slot &slot = m_slots[slotIndex];
    if (slot.row.value == value)
        return;

    const Key oldKey = slot.key();
    const Key newKey{value, m_lastStamp + 1};
    const int from = rankOf(oldKey);
    // Counted without the row itself.
    const int to = rankOf(newKey) - (before(oldKey, newKey) ? 1 : 0);
    m_root = unlink(m_root, oldKey);
    slot.row.value = value;
    slot.stamp = ++m_lastStamp;
    link(slotIndex);
    if (to == from) {
        emitRowChanged(id, 0, ColumnCount - 1, {ValueRole});
        return;
    }
    // To a table a move is new contents for the rows it passes; told so, a
    // view repaints them and has no per-row bookkeeping to redo. What views
    // keep (the current row, the selection) follows the row it names.
    followMove(from, to);
    emit dataChanged(index(qMin(from, to), 0), index(qMax(from, to), ColumnCount - 1));
    emit rowEdited(id);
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
    emitRowChanged(id, 0, ColumnCount - 1, {Qt::ToolTipRole, Qt::DisplayRole});
}

void ResultsModel::setTransfer(RowId id, int httpStatus, qint64 bytes)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.httpStatus = httpStatus;
    m_slots[slotIndex].row.bytes = bytes;
    emitRowChanged(id, TransferColumn, TransferColumn, {Qt::DisplayRole});
}

void ResultsModel::setCharset(RowId id, const QByteArray &charset)
{
    const int slotIndex = findSlot(id);
    if (slotIndex < 0)
        return;
    m_slots[slotIndex].row.charset = charset;
    emit rowEdited(id);
}

const ResultRow &ResultsModel::rowById(RowId id) const
{
    static const ResultRow none;
    const int slotIndex = findSlot(id);
    return slotIndex < 0 ? none : m_slots[slotIndex].row;
}

const ResultRow &ResultsModel::rowAt(int displayRow) const
{
    const int slotIndex = slotAt(displayRow);
    if (slotIndex < 0)
        throw std::out_of_range("ResultsModel::rowAt");
    return m_slots[slotIndex].row;
}

ResultsModel::RowId ResultsModel::idAt(int displayRow) const
{
    const int slotIndex = slotAt(displayRow);
    if (slotIndex < 0)
        throw std::out_of_range("ResultsModel::idAt");
    return m_slots[slotIndex].id;
}

int ResultsModel::displayRowOf(RowId id) const
{
    const int slotIndex = findSlot(id);
    return slotIndex < 0 ? -1 : positionOf(m_slots[slotIndex]);
}

QList<ResultRow> ResultsModel::rowsInOrder() const
{
    QList<ResultRow> rows;
    rows.reserve(sizeOf(m_root));
    // In order, without recursion.
    std::vector<int> path;
    for (int node = m_root; node >= 0 || !path.empty();) {
        if (node >= 0) {
            path.push_back(node);
            node = m_slots[node].left;
        } else {
            node = path.back();
            path.pop_back();
            rows.append(m_slots[node].row);
            node = m_slots[node].right;
        }
    }
    return rows;
}

quint64 ResultsModel::orderOf(RowId id) const
{
    const int slotIndex = findSlot(id);
    return slotIndex < 0 ? 0 : m_slots[slotIndex].stamp;
}

void ResultsModel::setStatusIcons(const QVariantList &icons)
{
    m_statusIcons = icons;
    if (m_root >= 0)
        emit dataChanged(index(0, CaptionColumn), index(rowCount() - 1, CaptionColumn),
                         {Qt::DecorationRole});
}

bool ResultsModel::before(const Key &a, const Key &b)
{
    if (a.value != b.value)
        return a.value > b.value;
    return a.stamp < b.stamp;
}

int ResultsModel::findSlot(RowId id) const
{
    return m_slotOfId.value(id, -1);
}

int ResultsModel::positionOf(const Slot &slot) const
{
    return rankOf(slot.key());
}

int ResultsModel::rankOf(const Key &key) const
{
    int rank = 0;
    for (int node = m_root; node >= 0;) {
        const Slot &slot = m_slots[node];
        if (before(slot.key(), key)) {
            rank += sizeOf(slot.left) + 1;
            node = slot.right;
        } else {
            node = slot.left;
        }
    }
    return rank;
}

int ResultsModel::slotAt(int position) const
{
    if (position < 0 || position >= sizeOf(m_root))
        return -1;
    for (int node = m_root;;) {
        const Slot &slot = m_slots[node];
        const int left = sizeOf(slot.left);
        if (position < left) {
            node = slot.left;
        } else if (position == left) {
            return node;
        } else {
            position -= left + 1;
            node = slot.right;
        }
    }
}

void ResultsModel::resize(int node)
{
    Slot &slot = m_slots[node];
    slot.size = 1 + sizeOf(slot.left) + sizeOf(slot.right);
}

void ResultsModel::split(int node, const Key &key, int &first, int &second)
{
    if (node < 0) {
        first = second = -1;
        return;
    }
    Slot &slot = m_slots[node];
    if (before(slot.key(), key)) {
        split(slot.right, key, slot.right, second);
        first = node;
    } else {
        split(slot.left, key, first, slot.left);
        second = node;
    }
    resize(node);
}

int ResultsModel::merge(int first, int second)
{
    if (first < 0)
        return second;
    if (second < 0)
        return first;
    if (m_slots[first].priority > m_slots[second].priority) {
        m_slots[first].right = merge(m_slots[first].right, second);
        resize(first);
        return first;
    }
    m_slots[second].left = merge(first, m_slots[second].left);
    resize(second);
    return second;
}

void ResultsModel::link(int slotIndex)
{
    Slot &slot = m_slots[slotIndex];
    slot.left = slot.right = -1;
    slot.size = 1;
    slot.priority = nextPriority();
    int first = -1;
    int second = -1;
    split(m_root, slot.key(), first, second);
    m_root = merge(merge(first, slotIndex), second);
}

quint32 ResultsModel::nextPriority()
{
    // xorshift: random enough to keep the tree shallow, and the same every run.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

int ResultsModel::unlink(int node, const Key &key)
{
    if (node < 0)
        return -1;
    Slot &slot = m_slots[node];
    if (slot.row.value == key.value && slot.stamp == key.stamp)
        return merge(slot.left, slot.right);
    if (before(key, slot.key()))
        slot.left = unlink(slot.left, key);
    else
        slot.right = unlink(slot.right, key);
    resize(node);
    return node;
}

int rowAfterMove(int row, int from, int to)
{
    if (row == from)
        return to;
    if (from < to && row > from && row <= to)
        return row - 1;
    if (to < from && row >= to && row < from)
        return row + 1;
    return row;
}

void ResultsModel::followMove(int from, int to)
{
    const MovedIndexes moved =
        movedIndexes(persistentIndexList(), from, to,
                     [this](int row, int column) { return createIndex(row, column); });
    if (!moved.before.isEmpty())
        changePersistentIndexList(moved.before, moved.after);
}

void ResultsModel::emitRowChanged(RowId id, int firstColumn, int lastColumn,
                                  const QList<int> &roles)
{
    const int position = displayRowOf(id);
    emit dataChanged(index(position, firstColumn), index(position, lastColumn), roles);
    emit rowEdited(id);
}

bool ResultsModel::isCell(const QModelIndex &index) const
{
    // Views probe with invalid indexes; only a wrong model or a stale row warns.
    return index.isValid() &&
           checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid);
}
