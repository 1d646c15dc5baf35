#pragma once

#include <QByteArray>
#include <QSortFilterProxyModel>

class ResultsModel;

// The results list as the user has asked to see it: sorted by a column and
// narrowed to the rows whose link holds a text, letter case aside. The list
// itself keeps its own order, which the exports follow. Rows are compared
// from the list's own fields, not from their shown texts, so that sorting
// and narrowing a list of 100,000 rows takes a moment, not seconds.
class ResultsOrder : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ResultsOrder(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    // Narrows the rows to the links holding text; an empty text shows all.
    void setLinkFilter(const QString &text);

protected:
    // Words count by the value, size by its kilobytes (a page not saved
    // below every saved one), status by its number and then its reason, the
    // link and the engine by their text. Equal rows keep the list's own
    // order whichever way the sort goes.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    const ResultsModel *m_results = nullptr;
    QString m_filter;
    // The filter's bytes when it is plain ASCII, matched without decoding.
    QByteArray m_asciiFilter;
};
