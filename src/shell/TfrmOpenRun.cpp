/*
 * Builds the dialog that lists run headings under a root folder and tells the caller which run's
 * folder was picked. The constructor fills a three-column tree with one row per heading, in the
 * order the list was given. Unreadable runs show only their number and a greyed note. chosenFolder
 * maps the current row back to m_runs by position, so rows and headings must stay in step. Open is
 * enabled only while chosenFolder is non-empty.
 */
#include "shell/TfrmOpenRun.h"

#include "results/PrintableText.h"
#include "shell/WidgetLook.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These values index the tree's columns, so their order must match the header labels given to the
// list.
enum Column
{
    StartedColumn,
    SearchColumn,
    FolderColumn,
};

// A search string of a manifest is a page's worth at most: a line of it.
constexpr qsizetype shownSearchChars = 120;

} // namespace

TfrmOpenRun::TfrmOpenRun(const QString &root, QList<RunHeading> runs, QWidget *parent)
    : QDialog(parent), m_runs(std::move(runs))
{
    setObjectName(QStringLiteral("frmOpenRun"));
    setWindowTitle(QStringLiteral("Open run"));
    useWindowFont(this);

    auto *where = new QLabel(this);
    where->setTextFormat(Qt::PlainText);
    where->setText(m_runs.isEmpty()
                       ? QStringLiteral("No runs in %1").arg(QDir::toNativeSeparators(root))
                       : QStringLiteral("Runs in %1").arg(QDir::toNativeSeparators(root)));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lvRuns"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels(
        {QStringLiteral("Started"), QStringLiteral("Search string"), QStringLiteral("Folder")});
    // Items are appended in list order, so a row's index equals its heading's index in m_runs,
    // which chosenFolder relies on.
    for (const RunHeading &run : m_runs) {
        auto *item = new QTreeWidgetItem(m_list);
        // A readable run whose start time is invalid shows a dash in the Started column rather
        // than an empty cell.
        if (run.readable) {
            item->setText(StartedColumn, run.started.isValid()
                                             ? run.started.toLocalTime().toString(
                                                   QStringLiteral("yyyy-MM-dd HH:mm"))
                                             : QStringLiteral("—"));
            item->setText(SearchColumn, shownText(run.searchString, shownSearchChars));
        } else {
            // Listed by its number alone: the run cannot tell more.
            item->setText(SearchColumn, QStringLiteral("(no readable manifest)"));
            item->setForeground(SearchColumn, palette().brush(QPalette::Disabled, QPalette::Text));
        }
        // The column shows only the run's number; the full native path is kept in the tooltip.
        item->setText(FolderColumn, QString::number(run.number));
        item->setToolTip(FolderColumn, QDir::toNativeSeparators(run.folder));
    }
    // The search string takes the spare width, and the other two columns size to their contents.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(StartedColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(SearchColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(FolderColumn, QHeaderView::ResizeToContents);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    open->setObjectName(QStringLiteral("btnOpenRun"));
    QPushButton *other =
        buttons->addButton(QStringLiteral("Other folder…"), QDialogButtonBox::ActionRole);
    other->setObjectName(QStringLiteral("btnOtherFolder"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OtherFolder is one past Accepted, so the caller can tell this ending apart from both Open
    // and Cancel.
    connect(other, &QPushButton::clicked, this, [this] { done(OtherFolder); });
    // Enter presses Open, the default button, on its own.
    connect(m_list, &QTreeWidget::itemActivated, this, &QDialog::accept);
    // Open follows the current row, and is enabled only when that row maps to a heading with a
    // non-empty folder.
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this, open] { open->setEnabled(!chosenFolder().isEmpty()); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);

    // With runs, the first row is current and Open is the default button; with none, Open is
    // disabled and Other folder takes Enter.
    if (!m_runs.isEmpty()) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        open->setDefault(true);
    } else {
        open->setEnabled(false);
        other->setDefault(true);
    }
    m_list->setFocus();
    resize(560, 340);
}

QString TfrmOpenRun::chosenFolder() const
{
    // No current item gives -1, and the range check then yields an empty string instead of reading
    // past m_runs.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    return row >= 0 && row < m_runs.size() ? m_runs.at(row).folder : QString();
}
