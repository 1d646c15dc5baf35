#pragma once

#include <QSortFilterProxyModel>

// The results list as the user has asked to see it: sorted by a column and
// narrowed to the links holding a text. The list itself keeps its own order,
// which the exports follow.
class ResultsOrder : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ResultsOrder(QObject *parent = nullptr);

protected:
    // Words count by the value, size by its kilobytes (a page not saved
    // below every saved one), the other columns by their text, letter case
    // aside. Equal rows keep the list's own order.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
