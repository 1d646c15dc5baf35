#include "engines/EngineTableModel.h"

#include "platform/TextCodec.h"

EngineTableModel::EngineTableModel(QList<EngineRow> rows, QObject *parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows))
{}

void EngineTableModel::appendEngines(const QList<EngineRow> &rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), rowCountAll(), rowCountAll() + int(rows.size()) - 1);
    m_rows.append(rows);
    endInsertRows();
}

void EngineTableModel::setEngine(int row, const EngineRow &engine)
{
    m_rows[row] = engine;
    m_reports.remove(row);
    emit dataChanged(index(row, NameColumn), index(row, ColumnCount - 1));
}

void EngineTableModel::removeEngine(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    // The reports of the rows below move up with them.
    QHash<int, Report> reports;
    for (auto it = m_reports.cbegin(); it != m_reports.cend(); ++it) {
        if (it.key() != row)
            reports.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
    }
    m_reports = std::move(reports);
    endRemoveRows();
}

int EngineTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowCountAll();
}

int EngineTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EngineTableModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index))
        return {};
    const EngineRow &row = m_rows.at(index.row());
    const auto report = m_reports.constFind(index.row());
    if (report != m_reports.cend()) {
        if (role == Qt::ToolTipRole)
            return report->toolTip;
        if (role == Qt::DecorationRole && index.column() == NameColumn && !report->mark.isNull())
            return report->mark;
    }
    if (index.column() == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return textFromBytes(row.name);
        case Qt::CheckStateRole:
            return row.ticked ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole:
            return m_engineIcon;
        default:
            return {};
        }
    }
    if (role == Qt::DisplayRole)
        return textFromBytes(row.resultCount);
    return {};
}

bool EngineTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The tick is the only thing a view may change; counts go through the editor.
    if (role != Qt::CheckStateRole || index.column() != NameColumn || !isCell(index))
        return false;
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags EngineTableModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == NameColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant EngineTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Engines");
    case CountColumn:
        return QStringLiteral("Count");
    default:
        return {};
    }
}

void EngineTableModel::setTicked(int row, bool ticked)
{
    EngineRow &engineRow = m_rows[row];
    if (engineRow.ticked == ticked)
        return;
    engineRow.ticked = ticked;
    const QModelIndex cell = index(row, NameColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void EngineTableModel::setResultCount(int row, const QByteArray &count)
{
    EngineRow &engineRow = m_rows[row];
    if (engineRow.resultCount == count)
        return;
    engineRow.resultCount = count;
    const QModelIndex cell = index(row, CountColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void EngineTableModel::setEngineIcon(const QVariant &icon)
{
    m_engineIcon = icon;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, NameColumn), index(rowCountAll() - 1, NameColumn),
                         {Qt::DecorationRole});
}

bool EngineTableModel::isCell(const QModelIndex &index) const
{
    // Views probe with invalid indexes; only a wrong model or a stale row warns.
    return index.isValid() &&
           checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid);
}

void EngineTableModel::setReport(int row, const QString &toolTip, const QVariant &mark)
{
    if (row < 0 || row >= rowCountAll())
        return;
    m_reports.insert(row, {toolTip, mark});
    emit dataChanged(index(row, NameColumn), index(row, ColumnCount - 1),
                     {Qt::ToolTipRole, Qt::DecorationRole});
}

void EngineTableModel::clearReports()
{
    if (m_reports.isEmpty() || m_rows.isEmpty())
        return;
    m_reports.clear();
    emit dataChanged(index(0, NameColumn), index(rowCountAll() - 1, ColumnCount - 1),
                     {Qt::ToolTipRole, Qt::DecorationRole});
}
