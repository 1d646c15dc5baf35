#include "shell/TfrmMain.h"

#include "config-korvanel.h"
#include "engines/CountEditor.h"
#include "engines/EngineCatalogue.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "keychain/DesktopSecretStore.h"
#include "platform/HttpClient.h"
#include "platform/LiveSettings.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "platform/WindowMemory.h"
#include "results/PagePreview.h"
#include "results/PrintableText.h"
#include "results/ResultExport.h"
#include "results/ResultsModel.h"
#include "results/SavedPagesFolder.h"
#include "search/ManifestFile.h"
#include "search/Rescore.h"
#include "search/ResultCount.h"
#include "search/RunManifest.h"
#include "search/ScreenAgain.h"
#include "search/SearchRun.h"
#include "search/StatusLine.h"
#include "shell/ColumnWidths.h"
#include "shell/Desktop.h"
#include "shell/DesktopNotice.h"
#include "shell/FileDialog.h"
#include "shell/InputQuery.h"
#include "shell/LoadSaveSettings.h"
#include "shell/MessageBox.h"
#include "shell/Pictures.h"
#include "shell/ResultsOrder.h"
#include "shell/TfrmAbout.h"
#include "shell/TfrmCatalogue.h"
#include "shell/TfrmEngine.h"
#include "shell/TfrmEngineCheck.h"
#include "shell/TfrmHelp.h"
#include "shell/TfrmOpenRun.h"
#include "shell/TfrmSettings.h"
#include "shell/WidgetLook.h"
#include "ui_TfrmMain.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace {

// A command on the rows listed asks no engine and lists no others.
bool onListedRows(RunHost::CommandKind kind)
{
    return kind == RunHost::CommandKind::Rescore || kind == RunHost::CommandKind::ScreenAgain;
}

constexpr QSize initialClientArea(698, 359);
constexpr QSize minimumOuterSize(700, 400);
constexpr int linksListWidth = 362;

// The results list's optional columns, and the names under which the store
// keeps whether they show.
struct OptionalColumn
{
    int column;
    const char *action;
    const char *storeName;
};

constexpr OptionalColumn optionalColumns[] = {
    {ResultsModel::TransferColumn, "actStatusColumn", "ResultsStatusColumn"},
    {ResultsModel::EngineColumn, "actEngineColumn", "ResultsEngineColumn"},
};

// The window's texts go out as bytes, and come back, by the program's one rule.
QByteArray bytes(const QString &text)
{
    return bytesFromText(text);
}

QString text(const QByteArray &bytes)
{
    return textFromBytes(bytes);
}

// The list views of the window: whole rows, one at a time, grid lines, no
// editing, no sorting by the headers; reached by Tab as well as by a click.
void setUpList(QTableView *view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 5);
    view->horizontalHeader()->setSectionsClickable(false);
    view->horizontalHeader()->setHighlightSections(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setItemDelegate(new PlainToolTipDelegate(view));
}

// The engine list sets the user's own engines in italics, and says whose
// they are when hovered.
class EngineRowsDelegate : public PlainToolTipDelegate
{
public:
    using PlainToolTipDelegate::PlainToolTipDelegate;

    static bool isUserRow(const QModelIndex &index)
    {
        return index.isValid() && index.row() >= builtInEngines().size();
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        PlainToolTipDelegate::initStyleOption(option, index);
        if (isUserRow(index))
            option->font.setItalic(true);
    }

public:
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !isUserRow(index))
            return PlainToolTipDelegate::helpEvent(event, view, option, index);
        QString tip = QStringLiteral("Your engine");
        const QString report = index.data(Qt::ToolTipRole).toString();
        if (!report.isEmpty())
            tip += QLatin1Char('\n') + report;
        QToolTip::showText(event->globalPos(), plainToolTip(tip), view, option.rect);
        return true;
    }
};

// The pointer turns into a hand over a row, and only there.
class HandOverRows : public QObject
{
public:
    explicit HandOverRows(QTableView *view) : QObject(view), m_view(view)
    {
        view->viewport()->setMouseTracking(true);
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
            QWidget *viewport = m_view->viewport();
            const bool overRow =
                event->type() == QEvent::MouseMove &&
                m_view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid();
            if (overRow)
                viewport->setCursor(Qt::PointingHandCursor);
            else
                viewport->unsetCursor();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView *m_view;
};

// How wide a column of view must be for text to show whole in its cells,
// with a status mark beside it when withMark is set.
int cellWidth(const QTableView *view, const QString &text, bool withMark)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    if (withMark)
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = view->iconSize();
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.text = text;
    // The grid line beside the cell takes one more.
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, {}, view).width() + 1;
}

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The status line's summary of a command or of an opened run: the names of
// its engines come from a manifest or the engines file, so the line is made
// only as long as it is shown.
QString shownSummary(const RunProgress &progress, const EngineReport &report)
{
    return shownText(commandSummary(progress, report, maxShownChars, 4 * (maxShownLineChars + 1)),
                     maxShownLineChars);
}

} // namespace

TfrmMain::TfrmMain(LiveSettings &settings, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::TfrmMain>()), m_settings(settings)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Maldreth Korvanel v" KORVANEL_VERSION));
    setWindowIcon(programIcon());

    nmAsker = new HttpClient(this);
    nmAsker->setObjectName(QStringLiteral("nmAsker"));
    m_tryClient = new HttpClient(this);
    m_secrets = std::make_shared<DesktopSecretStore>();

    m_engines = new EngineTableModel(builtInEngines(), this);
    m_engines->setEngineIcon(engineIcon());
    m_results = new ResultsModel(this);
    QVariantList marks;
    for (const QIcon &icon : statusIcons())
        marks.append(icon);
    m_results->setStatusIcons(marks);

    // Sized in the application's font, before the window takes its own compact
    // one: the titles, rows and size edits keep some room to spare.
    finishParametersPage();
    finishSearchPage();
    useWindowFont(this);
    // The area below the menu bar starts at 698 x 359; the smallest outer
    // size is set once the frame is known.
    resize(initialClientArea + QSize(0, menuBar()->sizeHint().height()));

    m_run = std::make_unique<SearchRun>(*nmAsker, *m_engines, *m_results, *this);
    m_run->setSecretStore(m_secrets);
    m_statusLine = new StatusLine(*nmAsker, m_run->state(), this);
    connect(m_statusLine, &StatusLine::textChanged, m_ui->lbStatus, &QLabel::setText);

    bindHandlers();
    // Ready for typing the search string.
    m_ui->edSearchString->setFocus();

    // Children of the window, so that they open centred over it.
    m_about = std::make_unique<TfrmAbout>(this);
    m_settingsDialog = std::make_unique<TfrmSettings>(m_settings, this);
}

TfrmMain::~TfrmMain()
{
    // Children go in the order they came, so the Try pane's client would go
    // before an engine dialog that still fetches through it.
    qDeleteAll(findChildren<TfrmEngine *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<TfrmEngineCheck *>(Qt::FindDirectChildrenOnly));
}

void TfrmMain::finishParametersPage()
{
    for (QLabel *title : {m_ui->enginesTitle, m_ui->searchTitle, m_ui->wordsBadTitle,
                          m_ui->mainTitle, m_ui->pagesTitle})
        paintSkyTitle(title);
    // "ALL words" sits at the right end of the title above the required words.
    paintSky(m_ui->wordsOkStrip);
    m_ui->wordsOkStrip->setFixedHeight(m_ui->wordsOkStrip->sizeHint().height());

    m_ui->lvEngines->setModel(m_engines);
    setUpList(m_ui->lvEngines);
    m_ui->lvEngines->setIconSize(QSize(13, 13));
    m_ui->lvEngines->horizontalHeader()->setSectionResizeMode(EngineTableModel::NameColumn,
                                                              QHeaderView::Stretch);
    m_ui->lvEngines->horizontalHeader()->setSectionResizeMode(EngineTableModel::CountColumn,
                                                              QHeaderView::Fixed);
    m_ui->lvEngines->horizontalHeader()->resizeSection(EngineTableModel::CountColumn, 48);
    m_ui->lvEngines->setItemDelegate(new EngineRowsDelegate(m_ui->lvEngines));
    new HandOverRows(m_ui->lvEngines);
    showFocusFrame(m_ui->lvEngines);

    for (QLineEdit *size : {m_ui->edMinPageSize, m_ui->edMaxPageSize})
        size->setFixedWidth(size->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 8);
}

void TfrmMain::finishSearchPage()
{
    // The status line, with the two preview switches at its right end.
    paintSky(m_ui->statusStrip);
    m_ui->lbStatus->setFixedHeight(qMax(16, m_ui->lbStatus->sizeHint().height()));
    connect(m_ui->lbEngineFailures, &QLabel::linkActivated, this, &TfrmMain::lbEngineFailuresClick);

    m_ui->lvLinks->setModel(m_results);
    setUpList(m_ui->lvLinks);
    m_ui->lvLinks->setIconSize(QSize(13, 13));
    QHeaderView *header = m_ui->lvLinks->horizontalHeader();
    header->setMinimumSectionSize(50);
    // Wide enough for the start-up captions, which are the longest of each
    // column, and for "Download"; the values widen theirs as they come.
    header->resizeSection(ResultsModel::CaptionColumn,
                          std::max(80, header->sectionSizeHint(ResultsModel::CaptionColumn)));
    header->resizeSection(ResultsModel::SizeColumn,
                          std::max({54, header->sectionSizeHint(ResultsModel::SizeColumn),
                                    cellWidth(m_ui->lvLinks, QStringLiteral("Download"), false)}));
    new HandOverRows(m_ui->lvLinks);
    showFocusFrame(m_ui->lvLinks);
    finishLinksList();

    // Widening the window widens the list and the preview alike.
    m_ui->Splitter1->setStretchFactor(0, 1);
    m_ui->Splitter1->setStretchFactor(1, 1);
    m_ui->Splitter1->setSizes({linksListWidth, 300});
    m_ui->Splitter1->installEventFilter(this);
}

void TfrmMain::finishLinksList()
{
    QTableView *view = m_ui->lvLinks;
    QHeaderView *header = view->horizontalHeader();
    // Wide enough for a status and its word, and for an engine's name;
    // longer reasons end in "…", whole in the tooltip.
    header->resizeSection(ResultsModel::TransferColumn,
                          cellWidth(view, QStringLiteral("404 \u00b7 not found"), false));
    header->resizeSection(ResultsModel::EngineColumn,
                          std::max(header->sectionSizeHint(ResultsModel::EngineColumn),
                                   cellWidth(view, QStringLiteral("AltaVista"), false)));
    header->setStretchLastSection(false);
    view->setTextElideMode(Qt::ElideRight);
    // A narrow list scrolls sideways by the pixel, not a column at a time.
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->viewport()->installEventFilter(this);
    // What the user makes of a column is what it wants from then on.
    for (int column = 0; column < ResultsModel::ColumnCount; ++column)
        m_linksColumnWants.append(header->sectionSize(column));
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (m_placingColumns || column == ResultsModel::LinkColumn)
            return;
        if (size > 0)
            m_linksColumnWants[column] = size;
        fitLinkColumn();
    });
    // The greatest and least values decide the width of theirs.
    const auto refit = [this] {
        if (m_fitPending)
            return;
        m_fitPending = true;
        QTimer::singleShot(0, this, [this] {
            m_fitPending = false;
            fitLinkColumn();
        });
    };
    connect(m_results, &QAbstractItemModel::rowsInserted, this, refit);
    connect(m_results, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(m_results, &QAbstractItemModel::dataChanged, this, refit);
    connect(m_results, &QAbstractItemModel::modelReset, this, refit);

    // Sorting by a header click is the window's own: the list keeps its order.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &TfrmMain::lvLinksHeaderClick);
    m_linksOrder = new ResultsOrder(this);
    m_linksOrder->setObjectName(QStringLiteral("linksOrder"));
    // Before the view's own handlers, which may change the selection.
    const auto changing = [this] { m_linksChanging = true; };
    connect(m_linksOrder, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(m_linksOrder, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(m_linksOrder, &QAbstractItemModel::modelAboutToBeReset, this, changing);

    // The filter box above the list; the list keeps the splitter's side.
    auto *side = new QWidget;
    side->setObjectName(QStringLiteral("linksSide"));
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    edFilter = new QLineEdit(side);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setPlaceholderText(QStringLiteral("Filter links"));
    edFilter->setClearButtonEnabled(true);
    keepPlaceholderReadable(edFilter);
    edFilter->setToolTip(QStringLiteral("Shows only the rows whose link holds this text"));
    m_ui->Splitter1->insertWidget(0, side);
    column->addWidget(edFilter);
    column->addWidget(view);
    m_ui->Splitter1->setCollapsible(0, false);
    connect(edFilter, &QLineEdit::textChanged, this, &TfrmMain::updateLinksModel);

    // The header's menu shows and hides the optional columns.
    m_linksHeaderMenu = new QMenu(this);
    m_linksHeaderMenu->setObjectName(QStringLiteral("mnLinksHeader"));
    for (const OptionalColumn &optional : optionalColumns) {
        auto *action = m_linksHeaderMenu->addAction(
            m_results->headerData(optional.column, Qt::Horizontal).toString());
        action->setObjectName(QLatin1String(optional.action));
        action->setCheckable(true);
        const bool shown = SettingsStore::windowSwitch(QLatin1String(optional.storeName), true);
        action->setChecked(shown);
        header->setSectionHidden(optional.column, !shown);
        connect(action, &QAction::toggled, this, [this, optional](bool on) {
            showLinksColumn(optional.column, on);
            const QString error =
                SettingsStore::setWindowSwitch(QLatin1String(optional.storeName), on);
            if (!error.isEmpty())
                MessageBox::information(this, error);
        });
    }
    m_linksHeaderMenu->addSeparator();
    QAction *defaultOrder = m_linksHeaderMenu->addAction(QStringLiteral("Order by value"));
    defaultOrder->setObjectName(QStringLiteral("actDefaultOrder"));
    defaultOrder->setEnabled(false);
    connect(defaultOrder, &QAction::triggered, this, [this] {
        m_sortColumn = -1;
        lvLinksHeaderClick(-1);
    });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &at) {
        m_linksHeaderMenu->popup(header->mapToGlobal(at));
    });

    // The row's menu; a row is dragged out as its link.
    m_linksMenu = new QMenu(this);
    m_linksMenu->setObjectName(QStringLiteral("mnLinks"));
    const auto addCommand = [this](const char *name, const QString &caption,
                                   void (TfrmMain::*handler)()) {
        QAction *action = m_linksMenu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    addCommand("actOpenLink", QStringLiteral("Open link"), &TfrmMain::OpenLink1Click);
    addCommand("actOpenSavedPage", QStringLiteral("Open saved page"),
               &TfrmMain::OpenSavedPage1Click);
    addCommand("actShowInFolder", QStringLiteral("Show in folder"), &TfrmMain::ShowInFolder1Click);
    m_linksMenu->addSeparator();
    QAction *copyLink =
        addCommand("actCopyLink", QStringLiteral("Copy link"), &TfrmMain::CopyLink1Click);
    copyLink->setShortcut(QKeySequence::Copy);
    copyLink->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(copyLink);
    addCommand("actCopySavedPath", QStringLiteral("Copy saved path"),
               &TfrmMain::CopySavedPath1Click);
    m_linksMenu->addSeparator();
    addCommand("actScreenAgain", QStringLiteral("Screen again"), &TfrmMain::ScreenAgain1Click);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &TfrmMain::showLinksMenu);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setDefaultDropAction(Qt::CopyAction);
}

void TfrmMain::bindHandlers()
{
    connect(m_ui->Openrun1, &QAction::triggered, this, &TfrmMain::Openrun1Click);
    connect(m_ui->Rescore1, &QAction::triggered, this, &TfrmMain::Rescore1Click);
    connect(m_ui->Exit1, &QAction::triggered, this, &TfrmMain::Exit1Click);
    connect(m_ui->Settings1, &QAction::triggered, this, &TfrmMain::Settings1Click);
    connect(m_ui->Aboutprogramm1, &QAction::triggered, this, &TfrmMain::Aboutprogramm1Click);
    connect(m_ui->Helpindex1, &QAction::triggered, this, &TfrmMain::Helpindex1Click);

    connect(m_ui->btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(m_ui->btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
    connect(m_ui->btnTest, &QPushButton::clicked, this, &TfrmMain::btnTestClick);
    for (QLineEdit *field : {m_ui->edSearchString, m_ui->edWordsOk, m_ui->edWordsBad})
        connect(field, &QLineEdit::returnPressed, this, &TfrmMain::startFromField);
    m_ui->btnStart->setDefault(true);
    m_ui->Button1->setDefault(true);
    m_startKey = new QAction(this);
    m_startKey->setObjectName(QStringLiteral("actStartKey"));
    m_startKey->setShortcut(Qt::Key_F5);
    connect(m_startKey, &QAction::triggered, this, &TfrmMain::btnStartClick);
    m_stopKey = new QAction(this);
    m_stopKey->setObjectName(QStringLiteral("actStopKey"));
    m_stopKey->setShortcut(Qt::Key_Escape);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QAction::triggered, this, &TfrmMain::btnStopClick);
    addActions({m_startKey, m_stopKey});

    connect(m_ui->lvEngines, &QAbstractItemView::doubleClicked, this, &TfrmMain::lvEnginesDblClick);
    m_ui->lvEngines->installEventFilter(this);
    connect(m_ui->AddEngine1, &QAction::triggered, this, &TfrmMain::AddEngine1Click);
    connect(m_ui->EditEngine1, &QAction::triggered, this, &TfrmMain::EditEngine1Click);
    connect(m_ui->RemoveEngine1, &QAction::triggered, this, &TfrmMain::RemoveEngine1Click);
    connect(m_ui->actAddFromCatalogue, &QAction::triggered, this, &TfrmMain::AddFromCatalogueClick);
    connect(m_ui->actCheckEngines, &QAction::triggered, this, &TfrmMain::CheckEnginesClick);
    m_ui->lvEngines->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_ui->lvEngines->addActions({m_ui->AddEngine1, m_ui->EditEngine1, m_ui->RemoveEngine1});
    connect(m_ui->lvEngines->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmMain::updateEngineActions);
    connect(m_ui->Engines1, &QMenu::aboutToShow, this, &TfrmMain::updateEngineActions);
    updateEngineActions();

    connect(m_ui->lvLinks, &QAbstractItemView::doubleClicked, this, &TfrmMain::lvLinksDblClick);
    m_ui->lvLinks->installEventFilter(this);
    bindLinksSelection();
    connect(m_results, &QAbstractItemModel::modelReset, this, &TfrmMain::linksReset);
    connect(m_results, &QAbstractItemModel::rowsRemoved, this, [this] {
        // The pane shows no page of a row that has left the list.
        if (m_previewedId && !m_results->contains(m_previewedId))
            clearPreview();
    });
    m_previewTimer = new QTimer(this);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &TfrmMain::previewStep);
    connect(m_ui->cbShowLinks, &QCheckBox::clicked, this, &TfrmMain::cbShowLinksClick);
    connect(m_ui->cbSaveResult, &QCheckBox::clicked, this, &TfrmMain::cbSaveResultClick);
    connect(m_ui->btnTxtExport, &QPushButton::clicked, this, &TfrmMain::btnTxtExportClick);
    connect(m_ui->btnHtmExport, &QPushButton::clicked, this, &TfrmMain::btnHtmExportClick);
    connect(m_ui->btnShowMe, &QPushButton::clicked, this, &TfrmMain::btnShowMeClick);
    connect(m_ui->btnDelete, &QPushButton::clicked, this, &TfrmMain::btnDeleteClick);
}

const RunState &TfrmMain::runState() const
{
    return m_run->state();
}

bool TfrmMain::isRunning() const
{
    return m_run->isBusy() || !m_command.isReady();
}

// Menu commands

void TfrmMain::Exit1Click()
{
    close();
}

void TfrmMain::Openrun1Click()
{
    if (isRunning())
        return;
    const QString root = currentSettings().RootDir;
    auto *list = new TfrmOpenRun(root, listRuns(root), this);
    connect(list, &QDialog::finished, this, [this, list, root](int result) {
        list->deleteLater();
        if (isRunning())
            return;
        if (result == QDialog::Accepted && !list->chosenFolder().isEmpty()) {
            openRun(list->chosenFolder());
        } else if (result == TfrmOpenRun::OtherFolder) {
            const QString folder =
                FileDialog::existingFolder(this, QStringLiteral("Open run folder"), root);
            if (!folder.isEmpty())
                openRun(folder);
        }
    });
    list->open();
}

void TfrmMain::openRun(const QString &folder)
{
    RunManifest manifest;
    const QString error = readManifest(folder, &manifest);
    if (!error.isEmpty()) {
        MessageBox::information(this,
                                QStringLiteral("Cannot open the run %1: %2")
                                    .arg(QDir::toNativeSeparators(manifestPath(folder)), error));
        return;
    }
    // The run's words, so that the user changes them and rescores.
    m_ui->edSearchString->setText(textFromBytes(manifest.options.searchString));
    m_ui->edWordsOk->setText(textFromBytes(manifest.options.wordsOk));
    m_ui->edWordsBad->setText(textFromBytes(manifest.options.wordsBad));
    m_ui->cbAndFlag->setChecked(manifest.options.allWords);
    clearPreview();
    m_results->clear();
    m_results->setCaptionSet(ResultsModel::SearchCaptions);
    m_results->setRows(std::move(manifest.rows));
    EngineReport report;
    for (const EngineReportEntry &entry : std::as_const(manifest.engines))
        report.append(entry);
    showSummary(manifest.progress, report);
    m_ui->lbProgress->clear();
    showOpenedRun(folder, manifest);
    showSearchPage();
    updateRescore();
}

void TfrmMain::Rescore1Click()
{
    if (isRunning())
        return;
    const SearchOptions options = currentOptions();
    const ScoreWords words{options.wordsOk, options.wordsBad, options.allWords,
                           yellowThreshold(currentSettings()), fallbackCharset(currentSettings())};
    m_rescoredOk = words.wordsOk;
    m_rescoredBad = words.wordsBad;
    startCommand([](TfrmMain *window, QCoro::Task<void> rescore) -> QCoro::Task<void> {
        co_await rescore;
        window->showRescored();
    }(this, rescoreResults(*m_run, words)));
}

void TfrmMain::updateRescore()
{
    // Looked up in place: a copy of a long list only to find one page costs.
    bool anyPage = false;
    for (int row = 0; row < m_results->rowCount() && !anyPage; ++row)
        anyPage = !m_results->rowAt(row).savedPath.isEmpty();
    m_ui->Rescore1->setEnabled(anyPage);
}

void TfrmMain::Settings1Click()
{
    // Ok has written the dialog's values to the live settings; Cancel has
    // left them, and the stored values replace them.
    const int result = m_settingsDialog->exec();
    if (result != QDialog::Accepted)
        LoadSettings(m_settings);
    else
        SaveSettings(m_settings);
}

void TfrmMain::Aboutprogramm1Click()
{
    m_about->exec();
}

void TfrmMain::Helpindex1Click()
{
    // A relative name: the help file is looked for in the working directory.
    const QString helpFile = QStringLiteral("korvanel.chm");
    if (QFileInfo(helpFile).isFile()) {
        Desktop::open(helpFile);
        return;
    }
    // Else the program's own help, which it always carries.
    if (!m_help)
        m_help = new TfrmHelp(this);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

// The network commands

void TfrmMain::btnStartClick()
{
    if (isRunning() || (m_ui->cbSaveResult->isChecked() && refuseEmptyRoot()))
        return;
    startCommand(m_run->start());
}

void TfrmMain::startFromField()
{
    if (!isRunning())
        btnStartClick();
}

void TfrmMain::btnStopClick()
{
    m_run->stop();
}

void TfrmMain::btnTestClick()
{
    if (!isRunning())
        startCommand(countResults(*m_run));
}

void TfrmMain::startCommand(QCoro::Task<void> command)
{
    m_command = runToEnd(std::move(command));
}

// The one place where an error escaping a command is shown. The command has
// unlocked the window before its error arrives here; the window goes on.
QCoro::Task<void> TfrmMain::runToEnd(QCoro::Task<void> command)
{
    try {
        co_await command;
    } catch (const std::exception &error) {
        MessageBox::information(this, textFromBytes(error.what()));
    } catch (...) {
        MessageBox::information(this, QString());
    }
    commandEnded();
}

void TfrmMain::commandEnded()
{
    if (!m_closeWhenIdle)
        return;
    m_closeWhenIdle = false;
    // Once the command's frames are gone.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMain::applyMinimumOuterSize()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize minimum = (minimumOuterSize - frame).expandedTo(QSize(0, 0));
    if (minimum != minimumSize())
        setMinimumSize(minimum);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The frame is known once the window is on screen, which its exposure
    // tells; the window manager may add it only after the window is shown.
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (isRunning()) {
        // The run holds the client and the lists; stop it and close when it
        // has unwound, so nothing is left half-written.
        m_closeWhenIdle = true;
        btnStopClick();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle())
        QTimer::singleShot(0, this, &TfrmMain::applyMinimumOuterSize);
    if (watched == m_ui->Splitter1 && !m_listPlaced && m_ui->Splitter1->isVisible() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        m_listPlaced = true;
        const int rest = m_ui->Splitter1->width() - m_ui->Splitter1->handleWidth() - linksListWidth;
        m_ui->Splitter1->setSizes({linksListWidth, qMax(rest, 1)});
    }
    if (event->type() == QEvent::Resize && watched == m_ui->lvLinks->viewport())
        fitLinkColumn();
    if (event->type() == QEvent::KeyPress) {
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (watched == m_ui->lvLinks)
            return lvLinksKeyPress(key);
        if (watched == m_ui->lvEngines)
            return lvEnginesKeyPress(key);
    }
    if (event->type() == QEvent::FocusIn &&
        (watched == m_ui->lvLinks || watched == m_ui->lvEngines))
        selectOnTab(static_cast<QTableView *>(watched), *static_cast<QFocusEvent *>(event));
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::selectOnTab(QTableView *view, const QFocusEvent &event)
{
    // Reached by Tab, a list shows a selected row that Enter and Space act
    // on, rather than a focus mark that the arrow keys would leave behind.
    if (event.reason() != Qt::TabFocusReason && event.reason() != Qt::BacktabFocusReason)
        return;
    if (view->selectionModel()->hasSelection() || view->model()->rowCount() == 0)
        return;
    view->selectRow(view->currentIndex().isValid() ? view->currentIndex().row() : 0);
}

// Engine list

void TfrmMain::lvEnginesDblClick()
{
    const QModelIndexList selected = m_ui->lvEngines->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.constFirst().row();
    const EngineRow &engine = m_engines->engine(row);
    EngineRow named = engine;
    named.name = cutText(engine.name, maxShownChars);
    QString value = text(engine.resultCount);
    if (!InputQuery(this, text(countEditorTitle()),
                    shownText(countEditorPrompt(named), maxShownLineChars), value))
        return;
    m_engines->setResultCount(row, editedResultCount(bytes(value), engine.maximumCount));
}

bool TfrmMain::lvEnginesKeyPress(const QKeyEvent &event)
{
    if (isEnterKey(event.key()))
        lvEnginesDblClick();
    // The tick of the row, whichever of its cells is current.
    if (event.key() == Qt::Key_Space && event.modifiers() == Qt::NoModifier) {
        const QModelIndex current = m_ui->lvEngines->currentIndex();
        if (current.isValid())
            m_engines->setTicked(current.row(), !m_engines->engine(current.row()).ticked);
        return true;
    }
    // The key goes on to the list either way.
    return false;
}

int TfrmMain::selectedUserEngine() const
{
    const QModelIndexList selected = m_ui->lvEngines->selectionModel()->selectedRows();
    if (selected.isEmpty() || selected.constFirst().row() < builtInEngines().size())
        return -1;
    return selected.constFirst().row();
}

void TfrmMain::updateEngineActions()
{
    // The commands hold on to the rows while they run.
    const bool idle = !isRunning();
    const bool userRow = selectedUserEngine() >= 0;
    m_ui->AddEngine1->setEnabled(idle);
    m_ui->EditEngine1->setEnabled(idle && userRow);
    m_ui->RemoveEngine1->setEnabled(idle && userRow);
    m_ui->actAddFromCatalogue->setEnabled(idle);
    m_ui->actCheckEngines->setEnabled(idle);
}

void TfrmMain::AddEngine1Click()
{
    if (!isRunning())
        openEngineDialog(-1);
}

void TfrmMain::EditEngine1Click()
{
    const int row = selectedUserEngine();
    if (!isRunning() && row >= 0)
        openEngineDialog(row);
}

void TfrmMain::openEngineDialog(int row)
{
    EngineRow engine;
    if (row >= 0) {
        engine = m_engines->engine(row);
    } else {
        engine.resultCount = QByteArrayLiteral("10");
        engine.maximumCount = QByteArrayLiteral("100");
        engine.ticked = true;
    }
    showEngineDialog(row, engine);
}

void TfrmMain::showEngineDialog(int row, const EngineRow &engine)
{
    const qsizetype builtIns = builtInEngines().size();
    QList<EngineRow> others = m_engines->engines().mid(builtIns);
    if (row >= 0)
        others.removeAt(row - builtIns);

    auto *dialog = new TfrmEngine(*m_tryClient, m_secrets, this);
    dialog->setWindowTitle(row >= 0 ? QStringLiteral("Edit engine") : QStringLiteral("Add engine"));
    dialog->setEngine(engine);
    dialog->setOtherEngines(others);
    dialog->setRequestOptions(m_run->enginePageOptions());
    dialog->setSearchString(bytes(m_ui->edSearchString->text()));
    // Kept only once the file holds it, so the list never shows what the
    // file lacks.
    dialog->setKeeper([this, row, builtIns](const EngineRow &kept) {
        QList<EngineRow> rows = m_engines->engines().mid(builtIns);
        if (row >= 0)
            rows[row - builtIns] = kept;
        else
            rows.append(kept);
        QString error = StoreUserEngines(rows);
        if (!error.isEmpty())
            return error;
        if (row >= 0) {
            m_engines->setEngine(row, kept);
        } else {
            m_engines->appendEngines({kept});
            m_ui->lvEngines->selectRow(m_engines->rowCountAll() - 1);
        }
        return QString();
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

void TfrmMain::AddFromCatalogueClick()
{
    if (isRunning())
        return;
    auto *catalogue = new TfrmCatalogue(enginePresets(), this);
    connect(catalogue, &QDialog::accepted, this, [this, catalogue] {
        const EnginePreset *preset = catalogue->currentPreset();
        if (!preset || isRunning())
            return;
        EngineRow engine = preset->engine;
        // A name taken by an engine added before gets a number.
        engine.name = freeEngineName(engine, m_engines->engines().mid(builtInEngines().size()));
        showEngineDialog(-1, engine);
    });
    connect(catalogue, &QDialog::finished, catalogue, &QObject::deleteLater);
    catalogue->open();
}

void TfrmMain::CheckEnginesClick()
{
    if (isRunning())
        return;
    QList<EngineRow> ticked;
    QList<int> rows;
    for (int row = 0; row < m_engines->rowCountAll(); ++row) {
        if (m_engines->engine(row).ticked) {
            ticked.append(m_engines->engine(row));
            rows.append(row);
        }
    }
    if (ticked.isEmpty()) {
        MessageBox::information(this, QStringLiteral("No engine is ticked."));
        return;
    }
    // The marks of the last command give way to the check's.
    m_engines->clearReports();
    auto *check = new TfrmEngineCheck(m_secrets, this);
    connect(check, &QDialog::finished, check, &QObject::deleteLater);
    check->open();
    check->start(ticked, rows, m_run->enginePageOptions(), fallbackCharset(currentSettings()),
                 [this](const EngineReportEntry &entry) { engineReported(entry); });
}

void TfrmMain::RemoveEngine1Click()
{
    const int row = selectedUserEngine();
    if (isRunning() || row < 0)
        return;
    const QString name = shownText(m_engines->engine(row).name);
    if (MessageBox::question(this, QStringLiteral("Remove the engine %1?").arg(name)) !=
        QMessageBox::Yes)
        return;
    QList<EngineRow> rows = m_engines->engines().mid(builtInEngines().size());
    rows.removeAt(row - builtInEngines().size());
    const QString error = StoreUserEngines(rows);
    if (!error.isEmpty()) {
        MessageBox::information(this, error);
        return;
    }
    m_engines->removeEngine(row);
    updateEngineActions();
}

// Results list

void TfrmMain::lvLinksDblClick()
{
    const QModelIndexList selected = m_ui->lvLinks->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const QModelIndex row = selected.constFirst();
    if (!m_ui->cbOpenSaved->isChecked()) {
        Desktop::openLink(row.data(ResultsModel::LinkRole).toByteArray());
        return;
    }
    const QString saved = row.data(ResultsModel::SavedPathRole).toString();
    if (!saved.isEmpty())
        Desktop::openDocument(saved);
}

void TfrmMain::bindLinksSelection()
{
    connect(m_ui->lvLinks->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // Kept on its row by the sorted view: nothing new to show.
                if (m_followingRow || m_linksChanging)
                    return;
                const QModelIndex row = selectedLink();
                m_selectedLinkId =
                    row.isValid() ? row.data(ResultsModel::RowIdRole).value<quint64>() : 0;
                // A row losing its selection shows nothing new.
                if (!selected.isEmpty())
                    lvLinksSelectItem();
            });
}

QModelIndex TfrmMain::selectedLink() const
{
    const QModelIndexList selected = m_ui->lvLinks->selectionModel()->selectedRows();
    return selected.isEmpty() ? QModelIndex() : selected.constFirst();
}

void TfrmMain::updateLinksModel()
{
    const QString filter = edFilter->text();
    // Sorted by value, greatest first, is the list's own order: rows of
    // equal value keep their places in a sort too.
    const bool ownOrder = m_sortColumn < 0 || (m_sortColumn == ResultsModel::CaptionColumn &&
                                               m_sortOrder == Qt::DescendingOrder);
    const bool viewed = !m_loadingLinks && (!filter.isEmpty() || !ownOrder);
    if (viewed) {
        if (m_linksOrder->sourceModel() != m_results)
            m_linksOrder->setSourceModel(m_results);
        m_linksOrder->setLinkFilter(filter);
        m_linksOrder->sort(ownOrder ? -1 : m_sortColumn, m_sortOrder);
    }
    QTableView *view = m_ui->lvLinks;
    QAbstractItemModel *wanted = viewed ? static_cast<QAbstractItemModel *>(m_linksOrder)
                                        : static_cast<QAbstractItemModel *>(m_results);
    if (view->model() != wanted) {
        // A new model takes the header's sizes and the selection with it.
        const QByteArray headerState = view->horizontalHeader()->saveState();
        const quint64 selected = m_selectedLinkId;
        QItemSelectionModel *old = view->selectionModel();
        view->setModel(wanted);
        delete old;
        m_placingColumns = true;
        view->horizontalHeader()->restoreState(headerState);
        m_placingColumns = false;
        bindLinksSelection();
        m_selectedLinkId = selected;
        if (viewed)
            bindLinksOrder();
    }
    // Unused, the sorted view costs nothing as rows come.
    if (!viewed && m_linksOrder->sourceModel())
        m_linksOrder->setSourceModel(nullptr);
    followSelectedRow();
}

void TfrmMain::bindLinksOrder()
{
    // After the view's own handlers, so that the selection they restore is
    // the one corrected here. What the selection does in between is the
    // sorted view's doing, not the user's.
    for (const QMetaObject::Connection &connection : std::as_const(m_followConnections))
        disconnect(connection);
    m_followConnections = {
        connect(m_linksOrder, &QAbstractItemModel::dataChanged, this, &TfrmMain::followSelectedRow),
        connect(m_linksOrder, &QAbstractItemModel::rowsInserted, this,
                &TfrmMain::followSelectedRow),
        connect(m_linksOrder, &QAbstractItemModel::rowsRemoved, this, &TfrmMain::followSelectedRow),
        connect(m_linksOrder, &QAbstractItemModel::modelReset, this, &TfrmMain::followSelectedRow),
    };
}

void TfrmMain::followSelectedRow()
{
    m_linksChanging = false;
    QTableView *view = m_ui->lvLinks;
    if (!m_selectedLinkId || m_followingRow)
        return;
    const int position = m_results->displayRowOf(m_selectedLinkId);
    QModelIndex wanted;
    if (position >= 0) {
        wanted = m_results->index(position, 0);
        if (view->model() == m_linksOrder)
            wanted = m_linksOrder->mapFromSource(wanted);
    }
    const QModelIndex selected = selectedLink();
    if (position < 0) {
        m_selectedLinkId = 0;
        return;
    }
    // Outside the filter the row stays chosen, and is selected again when
    // the filter shows it; no other row stands in for it meanwhile.
    if (!wanted.isValid()) {
        if (selected.isValid()) {
            m_followingRow = true;
            view->selectionModel()->clearSelection();
            m_followingRow = false;
        }
        return;
    }
    if (selected.isValid() && selected.row() == wanted.row())
        return;
    m_followingRow = true;
    view->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    m_followingRow = false;
}

void TfrmMain::linksReset()
{
    m_selectedLinkId = 0;
    // A rescore lists the same pages again; anything else lists others.
    if (m_lockedFor != CommandKind::Rescore || !isRunning())
        clearPreview();
    if (m_ui->lvLinks->model() != m_linksOrder)
        return;
    // The rows that come at once after the list is emptied (an opened run,
    // a rescore) go in in the list's order, and are sorted once.
    m_loadingLinks = true;
    updateLinksModel();
    QTimer::singleShot(0, this, [this] {
        m_loadingLinks = false;
        updateLinksModel();
    });
}

void TfrmMain::lvLinksHeaderClick(int column)
{
    // A negative column, or a third click, goes back to the list's own order.
    if (column >= 0 && column != m_sortColumn) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else if (column >= 0 && m_sortOrder == Qt::AscendingOrder) {
        m_sortOrder = Qt::DescendingOrder;
    } else {
        m_sortColumn = -1;
    }
    QHeaderView *header = m_ui->lvLinks->horizontalHeader();
    header->setSortIndicatorShown(m_sortColumn >= 0);
    if (m_sortColumn >= 0)
        header->setSortIndicator(m_sortColumn, m_sortOrder);
    findChild<QAction *>(QStringLiteral("actDefaultOrder"))->setEnabled(m_sortColumn >= 0);
    updateLinksModel();
}

void TfrmMain::showLinksColumn(int column, bool shown)
{
    m_ui->lvLinks->horizontalHeader()->setSectionHidden(column, !shown);
    fitLinkColumn();
}

void TfrmMain::fitLinkColumn()
{
    QTableView *view = m_ui->lvLinks;
    QHeaderView *header = view->horizontalHeader();
    QList<int> shown;
    QList<ColumnRoom> rooms;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        ColumnRoom room{m_linksColumnWants.value(column), header->minimumSectionSize()};
        switch (column) {
        case ResultsModel::CaptionColumn: {
            // The list's greatest and least values have the widest texts.
            int widest = room.wanted;
            if (const int count = m_results->rowCount(); count > 0) {
                for (const int row : {0, count - 1})
                    widest = std::max(widest,
                                      cellWidth(view, text(m_results->rowAt(row).caption), true));
            }
            room = {widest, widest};
            break;
        }
        case ResultsModel::SizeColumn:
            room.least = room.wanted;
            break;
        case ResultsModel::LinkColumn:
            // Narrow, the list shows a link's start rather than scroll
            // the other columns out of sight.
            room.least = cellWidth(view, QStringLiteral("http://www.example.org/"), false);
            break;
        default:
            room.least = std::max(room.least, header->sectionSizeHint(column));
            break;
        }
        shown.append(column);
        rooms.append(room);
    }
    const QList<int> widths =
        shareWidth(view->viewport()->width(), rooms, int(shown.indexOf(ResultsModel::LinkColumn)),
                   header->minimumSectionSize());
    m_placingColumns = true;
    for (int i = 0; i < shown.size(); ++i)
        header->resizeSection(shown[i], widths[i]);
    m_placingColumns = false;
}

void TfrmMain::showLinksMenu(const QPoint &at)
{
    QTableView *view = m_ui->lvLinks;
    const QModelIndex index = view->indexAt(at);
    if (!index.isValid())
        return;
    if (!view->selectionModel()->isRowSelected(index.row(), QModelIndex()))
        view->selectRow(index.row());
    const bool countRow = index.data(ResultsModel::CountRowRole).toBool();
    const bool saved = !index.data(ResultsModel::SavedPathRole).toString().isEmpty();
    for (const char *name : {"actOpenLink", "actCopyLink"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(!countRow);
    for (const char *name : {"actOpenSavedPage", "actShowInFolder", "actCopySavedPath"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(saved);
    findChild<QAction *>(QStringLiteral("actScreenAgain"))
        ->setEnabled(!countRow && !isRunning() &&
                     !index.data(ResultsModel::LinkRole).toByteArray().isEmpty());
    m_linksMenu->popup(view->viewport()->mapToGlobal(at));
}

void TfrmMain::OpenLink1Click()
{
    const QModelIndex row = selectedLink();
    if (row.isValid() && !row.data(ResultsModel::CountRowRole).toBool())
        Desktop::openLink(row.data(ResultsModel::LinkRole).toByteArray());
}

void TfrmMain::OpenSavedPage1Click()
{
    const QString saved = selectedLink().data(ResultsModel::SavedPathRole).toString();
    if (!saved.isEmpty())
        Desktop::openDocument(saved);
}

void TfrmMain::ShowInFolder1Click()
{
    const QString saved = selectedLink().data(ResultsModel::SavedPathRole).toString();
    if (!saved.isEmpty())
        Desktop::explore(QFileInfo(saved).absolutePath());
}

void TfrmMain::CopyLink1Click()
{
    const QModelIndex row = selectedLink();
    if (row.isValid() && !row.data(ResultsModel::CountRowRole).toBool())
        QGuiApplication::clipboard()->setText(text(row.data(ResultsModel::LinkRole).toByteArray()));
}

void TfrmMain::CopySavedPath1Click()
{
    const QString saved = selectedLink().data(ResultsModel::SavedPathRole).toString();
    if (!saved.isEmpty())
        QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(saved));
}

void TfrmMain::ScreenAgain1Click()
{
    const QModelIndex row = selectedLink();
    if (isRunning() || !row.isValid() || row.data(ResultsModel::CountRowRole).toBool() ||
        row.data(ResultsModel::LinkRole).toByteArray().isEmpty())
        return;
    const quint64 id = row.data(ResultsModel::RowIdRole).value<quint64>();
    const QString folder = m_showsLastRun ? runState().SaveDir : m_shownRun;
    const QString statusText = m_ui->lbStatus->text();
    startCommand([](TfrmMain *window, quint64 screened, QString runFolder, QString lineBefore,
                    QCoro::Task<QString> screening) -> QCoro::Task<void> {
        const QString problem = co_await screening;
        window->showScreenedAgain(screened, lineBefore);
        if (!problem.isEmpty())
            MessageBox::information(
                window, QStringLiteral("Cannot update the run's manifest %1: %2")
                            .arg(QDir::toNativeSeparators(manifestPath(runFolder)), problem));
    }(this, id, folder, statusText, screenAgain(*m_run, id, folder)));
}

void TfrmMain::showScreenedAgain(quint64 row, const QString &statusText)
{
    // The transfers wrote the status line; the list's summary comes back.
    m_ui->lbStatus->setText(statusText);
    const QModelIndex selected = selectedLink();
    if (selected.isValid() && selected.data(ResultsModel::RowIdRole).value<quint64>() == row) {
        clearPreview();
        lvLinksSelectItem();
    } else if (m_previewedId == row) {
        clearPreview();
    }
}

void TfrmMain::clearPreview()
{
    m_previewTimer->stop();
    m_previewJob.reset();
    m_previewedId = 0;
    m_ui->rePreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_ui->rePreview->setPlainText(QStringLiteral("Preview"));
}

bool TfrmMain::lvLinksKeyPress(const QKeyEvent &event)
{
    if (isEnterKey(event.key()) || event.key() == Qt::Key_Space) {
        lvLinksDblClick();
        return true;
    }
    return false;
}

void TfrmMain::lvLinksSelectItem()
{
    const QModelIndexList selected = m_ui->lvLinks->selectionModel()->selectedRows();
    if (selected.isEmpty() || !m_ui->cbShowPreview->isChecked())
        return;
    const QModelIndex row = selected.constFirst();
    if (row.data(ResultsModel::CountRowRole).toBool() || !m_ui->cbSaveResult->isChecked())
        return;
    const QString saved = row.data(ResultsModel::SavedPathRole).toString();
    if (saved.isEmpty())
        return;

    // A preview still in the making gives way to this one.
    m_previewTimer->stop();
    m_previewedId = row.data(ResultsModel::RowIdRole).value<quint64>();
    m_previewJob = std::make_unique<PreviewJob>(saved, m_ui->cbShowLinks->isChecked());
    m_previewJob->readAs(row.data(ResultsModel::CharsetRole).toByteArray(),
                         fallbackCharset(currentSettings()));
    if (m_previewJob->error().isEmpty() && m_previewJob->fileSize() > previewInOnePass) {
        // A step per pass of the event loop: the window goes on answering.
        m_previewTimer->start();
        return;
    }
    while (m_previewJob->step()) {
    }
    showPreview();
}

void TfrmMain::previewStep()
{
    if (m_previewJob && m_previewJob->step())
        return;
    m_previewTimer->stop();
    showPreview();
}

void TfrmMain::showPreview()
{
    const std::unique_ptr<PreviewJob> job = std::move(m_previewJob);
    if (!job)
        return;
    if (!job->error().isEmpty()) {
        MessageBox::information(
            this,
            QStringLiteral("Cannot read the saved page %1: %2").arg(job->path(), job->error()));
        return;
    }
    // Only the head of a huge page: the pane would take seconds and
    // gigabytes to lay out all of it.
    const PreviewHead head = job->takeHead();
    QString shown = head.lines.join(QLatin1Char('\n'));
    if (head.cut)
        shown += QLatin1Char('\n') + previewCutNote;
    m_ui->rePreview->setLineWrapMode(job->linksMode() ? QPlainTextEdit::NoWrap
                                                      : QPlainTextEdit::WidgetWidth);
    m_ui->rePreview->setPlainText(shown);
}

void TfrmMain::cbShowLinksClick()
{
    lvLinksSelectItem();
}

void TfrmMain::cbSaveResultClick()
{
    m_ui->cbShowPreview->setEnabled(m_ui->cbSaveResult->isChecked());
}

void TfrmMain::btnTxtExportClick()
{
    const QString name = FileDialog::saveFileName(this, QStringLiteral("Select export file name"),
                                                  m_exportName, QStringLiteral("txt"));
    if (name.isEmpty())
        return;
    m_exportName = name;
    writeExport(name, textExport(m_results->rowsInOrder()));
}

void TfrmMain::btnHtmExportClick()
{
    const QString name = FileDialog::saveFileName(this, QStringLiteral("Select export file name"),
                                                  m_exportName, QStringLiteral("html"));
    if (name.isEmpty())
        return;
    m_exportName = name;
    writeExport(name, htmlExport(currentOptions().searchString, m_results->rowsInOrder()));
}

void TfrmMain::btnShowMeClick()
{
    // The shown run's folder while it is there; deleted, the root again.
    const QString shown = m_showsLastRun ? runState().SaveDir : m_shownRun;
    Desktop::explore(!shown.isEmpty() && QFileInfo(shown).isDir() ? shown
                                                                  : currentSettings().RootDir);
}

void TfrmMain::writeExport(const QString &name, const QByteArray &bytes)
{
    QString error;
    if (!writeExportFile(name, bytes, &error))
        MessageBox::information(
            this, QStringLiteral("Cannot write the export file %1: %2").arg(name, error));
}

bool TfrmMain::refuseEmptyRoot()
{
    // An empty root would put the run folders at the top of the drive.
    if (!currentSettings().RootDir.isEmpty())
        return false;
    MessageBox::information(this, emptyRootRefusedText);
    return true;
}

void TfrmMain::btnDeleteClick()
{
    if (refuseEmptyRoot())
        return;
    if (MessageBox::question(this, deleteConfirmationText) != QMessageBox::Yes)
        return;
    MessageBox::information(this,
                            deleteOutcomeMessage(deleteSavedPages(currentSettings().RootDir)));
}

// The run's view of the window

SearchOptions TfrmMain::currentOptions() const
{
    SearchOptions options;
    options.searchString = bytes(m_ui->edSearchString->text());
    options.wordsOk = bytes(m_ui->edWordsOk->text());
    options.wordsBad = bytes(m_ui->edWordsBad->text());
    options.allWords = m_ui->cbAndFlag->isChecked();
    options.sizes.unknownSize = m_ui->cbUnknownSize->isChecked();
    options.sizes.minChecked = m_ui->cbMinPageSize->isChecked();
    options.sizes.minKb = bytes(m_ui->edMinPageSize->text());
    options.sizes.maxChecked = m_ui->cbMaxPageSize->isChecked();
    options.sizes.maxKb = bytes(m_ui->edMaxPageSize->text());
    options.save = m_ui->cbSaveResult->isChecked();
    options.forceHtml = m_ui->cbForceHtml->isChecked();
    options.showGoodOnly = m_ui->cbShowGood->isChecked();
    return options;
}

const Settings &TfrmMain::currentSettings() const
{
    return m_settings.values();
}

void TfrmMain::lockWindow(CommandKind kind)
{
    m_lockedFor = kind;
    followShownRun(kind);
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_ui->btnTest, m_ui->btnStart, m_ui->Button1, m_ui->cbShowGood, m_ui->edSearchString,
             m_ui->edWordsBad, m_ui->edWordsOk})
        control->setEnabled(false);
    // A count saves nothing, so the box stays usable during one.
    if (kind == CommandKind::Search)
        m_ui->cbSaveResult->setEnabled(false);
    m_ui->btnStop->setEnabled(true);
    m_ui->btnStart->setDefault(false);
    m_ui->Button1->setDefault(false);
    m_startKey->setEnabled(false);
    m_stopKey->setEnabled(true);
    m_ui->lvEngines->setEnabled(false);
    m_ui->Openrun1->setEnabled(false);
    m_ui->Rescore1->setEnabled(false);
    // A rescore asks no engine: the reports, the summary and the page shown
    // stay.
    if (onListedRows(kind))
        return;
    clearPreview();
    m_engines->clearReports();
    m_ui->lbStatus->setToolTip(QString());
    m_ui->lbEngineFailures->hide();
    m_idleTitle = windowTitle();
    m_commandTime.start();
}

void TfrmMain::unlockWindow()
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_ui->btnTest, m_ui->btnStart, m_ui->Button1, m_ui->cbShowGood, m_ui->cbSaveResult,
             m_ui->edSearchString, m_ui->edWordsBad, m_ui->edWordsOk})
        control->setEnabled(true);
    m_ui->btnStop->setEnabled(false);
    m_ui->btnStart->setDefault(true);
    m_ui->Button1->setDefault(true);
    m_startKey->setEnabled(true);
    m_stopKey->setEnabled(false);
    m_ui->lvEngines->setEnabled(true);
    m_ui->Openrun1->setEnabled(true);
    updateRescore();
    if (onListedRows(m_lockedFor))
        return;
    setWindowTitle(m_idleTitle);
    // The end of a command leaves its summary, not the last transfer's state.
    const RunProgress &progress = m_run->progress();
    showSummary(progress, m_run->report());
    // Said on the desktop too when it took long and the user is elsewhere.
    if (m_commandTime.isValid() && m_commandTime.elapsed() >= m_noticeAfter && !isActiveWindow())
        DesktopNotice::show(QGuiApplication::applicationDisplayName(),
                            (m_lockedFor == CommandKind::Count ? QStringLiteral("Count ended: ")
                                                               : QStringLiteral("Search ended: ")) +
                                m_ui->lbStatus->text());
}

void TfrmMain::showSummary(const RunProgress &progress, const EngineReport &report)
{
    // The whole of it in the tooltip, since a narrow window cuts the line.
    QString summary = shownSummary(progress, report);
    if (!progress.stopped && report.noneFound())
        summary += QStringLiteral(" — Engines → Add from catalogue… has engines of today");
    m_ui->lbStatus->setText(summary);
    m_ui->lbStatus->setToolTip(plainToolTip(summary));
    m_shownReport = report;
    const int failed = enginesFailed(report);
    m_ui->lbEngineFailures->setText(
        QStringLiteral("<a href=\"report\">%1 %2 failed</a>")
            .arg(failed)
            .arg(failed == 1 ? QStringLiteral("engine") : QStringLiteral("engines")));
    m_ui->lbEngineFailures->setVisible(failed > 0);
    if (m_engineReport)
        lbEngineFailuresClick();
}

void TfrmMain::lbEngineFailuresClick()
{
    if (!m_engineReport) {
        auto *dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("frmEngineReport"));
        dialog->setWindowTitle(QStringLiteral("Engine report"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(dialog);
        auto *text = new QPlainTextEdit(dialog);
        text->setObjectName(QStringLiteral("reEngineReport"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(text);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog->resize(560, 240);
        m_engineReport = dialog;
    }
    // Names and addresses come from the engines file or a manifest: each line
    // only as long as it can be shown.
    QStringList lines;
    for (const EngineReportEntry &entry : m_shownReport.entries()) {
        EngineReportEntry shown = entry;
        shown.engine = cutText(entry.engine, maxShownChars);
        lines.append(shownText(shown.line(), maxShownLineChars));
        lines.append(QStringLiteral("    ") + shownText(entry.url, maxShownLineChars));
    }
    m_engineReport->findChild<QPlainTextEdit *>()->setPlainText(lines.join(QLatin1Char('\n')));
    m_engineReport->show();
    m_engineReport->raise();
}

void TfrmMain::engineReported(const EngineReportEntry &entry)
{
    EngineReportEntry shown = entry;
    shown.engine = cutText(entry.engine, maxShownChars);
    const QString tip = shownText(shown.line(), maxShownLineChars) + QLatin1Char('\n') +
                        shownText(entry.url, maxShownLineChars);
    const QVariant mark = entry.answered()
                              ? QVariant()
                              : QVariant(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_engines->setReport(entry.row, tip, mark);
}

void TfrmMain::showSearchPage()
{
    m_ui->pcMain->setCurrentIndex(1);
}

QProgressBar *TfrmMain::bar(Bar which) const
{
    return which == Bar::Engines ? m_ui->pgEngines : m_ui->pgScan;
}

void TfrmMain::setProgressRange(Bar which, int maximum)
{
    // An empty range would make the bar show a busy animation, so it is shown
    // as a range of one step.
    m_barMaximum[int(which)] = maximum;
    bar(which)->setRange(0, qMax(maximum, 1));
}

void TfrmMain::setProgressPosition(Bar which, int position)
{
    const bool atEndOfEmptyRange = m_barMaximum[int(which)] == 0 && position == 0;
    bar(which)->setValue(atEndOfEmptyRange ? 1 : position);
}

void TfrmMain::progressChanged(const RunProgress &progress)
{
    m_ui->lbProgress->setText(textFromBytes(progressWords(progress)));
    const QString done =
        progress.totals ? QStringLiteral("%1/%2").arg(progress.enginesAsked).arg(progress.engines)
                        : QStringLiteral("%1/%2").arg(progress.screened).arg(progress.links);
    setWindowTitle(done + QStringLiteral(" — ") + QGuiApplication::applicationDisplayName());
}

void TfrmMain::showRunFolderError(const QString &folder, const QString &reason)
{
    MessageBox::information(
        this, QStringLiteral("Cannot create a run folder in %1: %2").arg(folder, reason));
}

// Memory between sessions

QList<QLineEdit *> TfrmMain::rememberedEdits() const
{
    return {m_ui->edSearchString, m_ui->edWordsOk, m_ui->edWordsBad, m_ui->edMinPageSize,
            m_ui->edMaxPageSize};
}

QList<QCheckBox *> TfrmMain::rememberedSwitches() const
{
    return {m_ui->cbAndFlag,     m_ui->cbShowGood,    m_ui->cbSaveResult,  m_ui->cbOpenSaved,
            m_ui->cbForceHtml,   m_ui->cbMinPageSize, m_ui->cbMaxPageSize, m_ui->cbUnknownSize,
            m_ui->cbShowPreview, m_ui->cbShowLinks};
}

WindowMemory TfrmMain::inputs() const
{
    WindowMemory memory;
    for (const QLineEdit *edit : rememberedEdits())
        memory.texts.insert(edit->objectName(), edit->text());
    for (const QCheckBox *box : rememberedSwitches())
        memory.switches.insert(box->objectName(), box->isChecked());
    for (const EngineRow &engine : m_engines->engines())
        memory.engines.append({text(engine.name), engine.ticked, text(engine.resultCount)});
    memory.geometry = saveGeometry();
    memory.splitter = m_ui->Splitter1->saveState();
    return memory;
}

void TfrmMain::applyInputs(const WindowMemory &memory)
{
    for (QLineEdit *edit : rememberedEdits()) {
        const QString value = memory.texts.value(edit->objectName(), edit->text());
        // The edit would cut a longer text; a text that was never typed there
        // is left out.
        if (value.size() <= edit->maxLength())
            edit->setText(value);
    }
    for (QCheckBox *box : rememberedSwitches())
        box->setChecked(memory.switches.value(box->objectName(), box->isChecked()));
    cbSaveResultClick();

    // Each remembered engine ticks the first row of its name not yet taken.
    QList<bool> taken(m_engines->rowCountAll(), false);
    for (const WindowMemory::Engine &remembered : memory.engines) {
        for (int row = 0; row < m_engines->rowCountAll(); ++row) {
            const EngineRow &engine = m_engines->engine(row);
            if (taken[row] || text(engine.name) != remembered.name)
                continue;
            taken[row] = true;
            m_engines->setTicked(row, remembered.ticked);
            // Only a count the count editor would have kept.
            const QByteArray count = bytes(remembered.count);
            if (editedResultCount(count, engine.maximumCount) == count)
                m_engines->setResultCount(row, count);
            break;
        }
    }
    // Both check what they are given and leave the window as it is on a
    // state that does not read.
    if (!memory.geometry.isEmpty())
        restoreGeometry(memory.geometry);
    // A restored split is the user's; the first-show placing leaves it.
    if (!memory.splitter.isEmpty() && m_ui->Splitter1->restoreState(memory.splitter))
        m_listPlaced = true;
}

void TfrmMain::recallInputs()
{
    WindowMemory memory = inputs();
    memory.geometry.clear();
    memory.splitter.clear();
    SettingsStore::loadWindowMemory(memory);
    applyInputs(memory);
}

void TfrmMain::rememberInputs() const
{
    // Deliberately silent: a store that cannot be written has been named by
    // the settings' own save a moment before.
    SettingsStore::saveWindowMemory(inputs());
}

// The run shown

void TfrmMain::showOpenedRun(const QString &folder, const RunManifest &manifest)
{
    m_shownRun = folder;
    m_showsLastRun = false;
    if (m_rescoredLine)
        m_rescoredLine->hide();
    const QString date =
        manifest.started.isValid()
            ? manifest.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
            : QStringLiteral("date unknown");
    const QString search = shownText(manifest.options.searchString, 80);
    const QString where = QDir::toNativeSeparators(folder);
    setWindowTitle(QStringLiteral("Run %1 · %2 · \"%3\" — Maldreth Korvanel v" KORVANEL_VERSION)
                       .arg(where, date, search));
    const QString summary =
        m_ui->lbStatus->text() + QStringLiteral(" — run %1 of %2, \"%3\"").arg(where, date, search);
    m_ui->lbStatus->setText(summary);
    m_ui->lbStatus->setToolTip(plainToolTip(summary));
}

void TfrmMain::followShownRun(CommandKind kind)
{
    if (onListedRows(kind))
        return;
    m_shownRun.clear();
    m_showsLastRun = kind == CommandKind::Search && currentOptions().save;
    if (m_rescoredLine)
        m_rescoredLine->hide();
    setWindowTitle(QStringLiteral("Maldreth Korvanel v" KORVANEL_VERSION));
}

void TfrmMain::showRescored()
{
    if (!m_rescoredLine) {
        // A line of its own under the status line, which keeps the summary
        // of the run that was scored.
        m_rescoredLine = new QLabel(m_ui->statusStrip->parentWidget());
        m_rescoredLine->setObjectName(QStringLiteral("lbRescored"));
        m_rescoredLine->setTextFormat(Qt::PlainText);
        m_rescoredLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        m_rescoredLine->setContentsMargins(3, 0, 3, 0);
        paintSky(m_rescoredLine);
        const std::function<bool(QLayout *)> placeUnderStrip = [&](QLayout *layout) {
            auto *box = qobject_cast<QBoxLayout *>(layout);
            if (box && box->indexOf(m_ui->statusStrip) >= 0) {
                box->insertWidget(box->indexOf(m_ui->statusStrip) + 1, m_rescoredLine);
                return true;
            }
            for (int i = 0; layout && i < layout->count(); ++i) {
                if (placeUnderStrip(layout->itemAt(i)->layout()))
                    return true;
            }
            return false;
        };
        placeUnderStrip(m_ui->statusStrip->parentWidget()->layout());
    }
    const auto quoted = [](const QByteArray &words) {
        QStringList list;
        for (const QByteArray &word : words.split(',')) {
            if (!word.trimmed().isEmpty())
                list.append(QLatin1Char('\'') + shownText(word.trimmed(), 40) + QLatin1Char('\''));
        }
        return list.join(QStringLiteral(", "));
    };
    QString line;
    if (runState().StopFlag) {
        line = QStringLiteral("rescore stopped; the list is as it was");
    } else {
        const QList<ResultRow> rows = m_results->rowsInOrder();
        const auto pages = std::count_if(rows.cbegin(), rows.cend(), [](const ResultRow &row) {
            return !row.savedPath.isEmpty();
        });
        line = QStringLiteral("rescored %1 %2")
                   .arg(pages)
                   .arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
        if (const QString ok = quoted(m_rescoredOk); !ok.isEmpty())
            line += QStringLiteral(" with ") + ok;
        if (const QString bad = quoted(m_rescoredBad); !bad.isEmpty())
            line += QStringLiteral(" without ") + bad;
    }
    m_rescoredLine->setText(line);
    m_rescoredLine->setToolTip(plainToolTip(line));
    m_rescoredLine->show();
    showSearchPage();
}
