#pragma once

#include "engines/EngineTable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QVariant>

// The engine table as the engine list shows it: the name with its tick and
// image in "Engines", the result count in "Count". The other texts of a row
// are read through engine(). Only the tick and the result count change.
class EngineTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        NameColumn = 0,
        CountColumn = 1,
        ColumnCount = 2
    };

    explicit EngineTableModel(QList<EngineRow> rows = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Every row, ticked or not.
    int rowCountAll() const { return int(m_rows.size()); }
    const EngineRow &engine(int row) const { return m_rows.at(row); }
    QList<EngineRow> engines() const { return m_rows; }

    // Rows after the built-in ones, such as the user's own engines.
    void appendEngines(const QList<EngineRow> &rows);
    // The engine dialog's changes; a changed or removed row loses its report.
    void setEngine(int row, const EngineRow &engine);
    void removeEngine(int row);

    void setTicked(int row, bool ticked);
    void setResultCount(int row, const QByteArray &count);

    // The image drawn before every name; the GUI hands in a QIcon, the core
    // never looks inside.
    void setEngineIcon(const QVariant &icon);

    // What the last command met on a row's engine: a tooltip on the row and,
    // when not null, a mark drawn in place of the image. Cleared at once.
    void setReport(int row, const QString &toolTip, const QVariant &mark);
    void clearReports();

private:
    bool isCell(const QModelIndex &index) const;
    QList<EngineRow> m_rows;
    QVariant m_engineIcon;
    struct Report
    {
        QString toolTip;
        QVariant mark;
    };
    QHash<int, Report> m_reports;
};
