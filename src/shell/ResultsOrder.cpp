#include "shell/ResultsOrder.h"

#include "results/ResultsModel.h"

namespace {

// A saved page's size in kilobytes; -1 for "Download".
qint64 sizeKey(const QModelIndex &index)
{
    bool ok = false;
    const qint64 kilobytes = index.data().toString().toLongLong(&ok);
    return ok ? kilobytes : -1;
}

} // namespace

ResultsOrder::ResultsOrder(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(ResultsModel::LinkColumn);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

bool ResultsOrder::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    int order = 0;
    switch (left.column()) {
    case ResultsModel::CaptionColumn: {
        const int a = left.data(ResultsModel::ValueRole).toInt();
        const int b = right.data(ResultsModel::ValueRole).toInt();
        order = a < b ? -1 : (a > b ? 1 : 0);
        break;
    }
    case ResultsModel::SizeColumn: {
        const qint64 a = sizeKey(left);
        const qint64 b = sizeKey(right);
        order = a < b ? -1 : (a > b ? 1 : 0);
        break;
    }
    default:
        order = left.data().toString().compare(right.data().toString(), Qt::CaseInsensitive);
        break;
    }
    if (order != 0)
        return order < 0;
    // The sort keeps whatever order it finds among equals; the list's own
    // order is the one to keep, whichever way the sort goes.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}
