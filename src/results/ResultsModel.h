#pragma once

#include "results/ResultRow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QVariant>
#include <vector>

// Where a shown row is after the row at from moved to to.
int rowAfterMove(int row, int from, int to);

// The kept indexes that the move of the row at from to to changes, and what
// they become; make gives the model's index of a row and column.
struct MovedIndexes
{
    QModelIndexList before;
    QModelIndexList after;
};
template <typename Make>
MovedIndexes movedIndexes(const QModelIndexList &kept, int from, int to, Make make)
{
    MovedIndexes moved;
    for (const QModelIndex &index : kept) {
        const int row = rowAfterMove(index.row(), from, to);
        if (row != index.row()) {
            moved.before.append(index);
            moved.after.append(make(row, index.column()));
        }
    }
    return moved;
}

// The results list: result rows kept in order of their value, greatest first.
// Rows are addressed by a stable id, since they move while a run sets their
// values; display positions are only good until the next change. Every
// change costs O(log n), also in the views: a row that moves is announced as
// new contents of the rows between its two places, which a table repaints
// without reworking its rows.
class ResultsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using RowId = quint64;

    enum Column
    {
        CaptionColumn = 0,
        SizeColumn = 1,
        LinkColumn = 2,
        // After the three that every list shows: why a row has no page, and
        // where its link came from. Their captions never change.
        TransferColumn = 3,
        EngineColumn = 4,
        ColumnCount = 5
    };

    // Row state for views, exports and tests; valid on every column.
    enum Role
    {
        ValueRole = Qt::UserRole + 1,
        StatusRole,
        SavedPathRole,
        LinkRole, // the link's bytes, unconverted
        CountRowRole,
        RowIdRole,
        CharsetRole, // the charset the row's page was read in
    };

    // What last filled the list decides the column captions.
    enum CaptionSet
    {
        StartUpCaptions,
        SearchCaptions,
        CountCaptions
    };

    explicit ResultsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Rows dragged out carry their links as URLs.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void clear();
    void setCaptions(const QByteArray &caption1, const QByteArray &caption2,
                     const QByteArray &caption3);
    void setCaptionSet(CaptionSet set);
    QByteArray caption(int column) const { return m_captions[column]; }

    // The row goes below every row of a greater or equal value.
    RowId addRow(const ResultRow &row);
    // The list becomes these rows, by value and, among equal values, in the
    // order given; in one step, for a list read whole. Rows handed over are
    // moved in, not copied.
    void setRows(QList<ResultRow> rows);
    void removeRow(RowId id);

    // A new value moves the row below every other row of that value; setting
    // the value it already has moves nothing. The other setters never move.
    void setValue(RowId id, qint32 value);
    void setCaption(RowId id, const QByteArray &caption);
    void setStatus(RowId id, int status);
    void setSize(RowId id, const QByteArray &size);
    void setSavedPath(RowId id, const QString &path);
    void setReason(RowId id, const QByteArray &reason);
    // The status shows in the transfer column; the length nowhere.
    void setTransfer(RowId id, int httpStatus, qint64 bytes);
    void setCharset(RowId id, const QByteArray &charset);

    bool contains(RowId id) const { return m_slotOfId.contains(id); }
    // An unknown id gives an empty row.
    const ResultRow &rowById(RowId id) const;
    const ResultRow &rowAt(int displayRow) const;
    RowId idAt(int displayRow) const;
    // -1 for an unknown id.
    int displayRowOf(RowId id) const;
    QList<ResultRow> rowsInOrder() const;
    // Rises each time a row gets a value: among rows of equal value, the one
    // of the smaller order stands first. 0 for an unknown id.
    quint64 orderOf(RowId id) const;

    // Status images indexed by status; the GUI hands in QIcons.
    void setStatusIcons(const QVariantList &icons);

signals:
    // Any change to a row, shown or not, that was listed or is still listed;
    // for keeping a copy of the rows up to date by what changed.
    void rowEdited(ResultsModel::RowId id);
    void rowDropped(ResultsModel::RowId id);

private:
    // Where a row stands: by value, greatest first, then by the moment it got
    // its value.
    struct Key
    {
        qint32 value = 0;
        quint64 stamp = 0;
    };

    // Rows live in slots that never move. The slots in use also form a
    // randomised search tree in display order (a treap), whose subtree sizes
    // turn a row into its position and back.
    struct Slot
    {
        RowId id = 0;
        // Rises each time a row gets a value: the order among equal values.
        quint64 stamp = 0;
        ResultRow row;
        int left = -1;
        int right = -1;
        int size = 0;
        quint32 priority = 0;

        Key key() const { return {row.value, stamp}; }
    };

    static bool before(const Key &a, const Key &b);
    bool isCell(const QModelIndex &index) const;
    int findSlot(RowId id) const;
    int positionOf(const Slot &slot) const;
    // How many listed rows stand before this key.
    int rankOf(const Key &key) const;
    int slotAt(int position) const;
    int sizeOf(int node) const { return node < 0 ? 0 : m_slots[node].size; }
    void resize(int node);
    // Splits a subtree into the rows before key and the others.
    void split(int node, const Key &key, int &first, int &second);
    int merge(int first, int second);
    void link(int slotIndex);
    quint32 nextPriority();
    int unlink(int node, const Key &key);
    // Persistent indexes (a view's current row and selection) follow a move.
    void followMove(int from, int to);
    void emitRowChanged(RowId id, int firstColumn, int lastColumn, const QList<int> &roles);

    QByteArray m_captions[ColumnCount];
    std::vector<Slot> m_slots;
    std::vector<int> m_freeSlots;
    int m_root = -1;
    QHash<RowId, int> m_slotOfId;
    RowId m_lastId = 0;
    quint64 m_lastStamp = 0;
    quint32 m_seed = 0x9E3779B9u;
    QVariantList m_statusIcons;
};
