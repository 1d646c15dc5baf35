#pragma once

#include "results/ResultsModel.h"

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QHash>
#include <vector>

// The results list as the user has asked to see it: sorted by a column and
// narrowed to the rows whose link holds a text, letter case aside. The list
// itself keeps its own order, which the exports follow.
//
// The view keeps the ids of its rows in its order, each with the sort key it
// was placed by. A row the list adds, changes or drops is taken out and put
// back at its place by a binary search, so a run that keeps changing rows
// costs what changed, not a sort of the whole list each time. Rows move in
// the view as they do in the list: as new contents of the rows between.
class ResultsOrder : public QAbstractProxyModel
{
    Q_OBJECT

public:
    // A block of rows splits in two above blockLimit rows; tests make it
    // small to meet many blocks with few rows.
    explicit ResultsOrder(QObject *parent = nullptr, int blockLimit = 512);

    // Only a results list can be viewed; anything else shows no rows.
    void setSourceModel(QAbstractItemModel *model) override;
    // Narrows the rows to the links holding text; an empty text shows all.
    void setLinkFilter(const QString &text);
    // Words count by the value, size by its kilobytes (a page not saved
    // below every saved one), status by its number and then its reason, the
    // link and the engine by their text. Equal rows keep the list's own
    // order whichever way the sort goes. A negative column is the list's own
    // order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_column; }
    Qt::SortOrder sortOrder() const { return m_order; }

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    // The id of the row shown at a position; 0 outside the view.
    ResultsModel::RowId idAt(int row) const;
    // -1 for a row the view does not show.
    int rowOf(ResultsModel::RowId id) const;

private:
    using RowId = ResultsModel::RowId;

    // What a row is placed by, as it was when it was placed.
    struct Key
    {
        qint64 number = 0;
        QByteArray text;
        // The list's own order.
        qint32 value = 0;
        quint64 stamp = 0;

        bool operator==(const Key &other) const = default;
    };

    // Where a key stands or would stand.
    struct Place
    {
        int block = 0;
        int offset = 0;
        int row = 0;
    };

    bool accepts(const ResultRow &row) const;
    Key keyOf(RowId id, const ResultRow &row) const;
    bool before(const Key &a, const Key &b) const;
    const Key &keyAt(RowId id) const;
    Place placeOf(const Key &key) const;
    // Both give the row's position in the view.
    int insert(RowId id, const Key &key);
    int take(RowId id);
    void rebuild();
    void rowEdited(RowId id);
    void rowDropped(RowId id);
    void followMove(int from, int to);

    const ResultsModel *m_results = nullptr;
    QString m_filter;
    // The filter's bytes when it is plain ASCII, matched without decoding.
    QByteArray m_asciiFilter;
    int m_column = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    // The rows shown, in blocks of a few hundred ids: a row goes in or out
    // of one block, and a position is found by walking the blocks' sizes.
    std::vector<std::vector<RowId>> m_blocks;
    size_t m_blockLimit;
    QHash<RowId, Key> m_keys;
    QList<QMetaObject::Connection> m_connections;
};
