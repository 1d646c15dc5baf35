#include "shell/TfrmMain.h"

#include "engines/CountEditor.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/ResultCount.h"
#include "platform/Desktop.h"
#include "platform/HttpClient.h"
#include "results/PagePreview.h"
#include "results/ResultExport.h"
#include "results/ResultsModel.h"
#include "results/SavedPagesFolder.h"
#include "search/SearchRun.h"
#include "search/StatusLine.h"
#include "shell/FileDialog.h"
#include "shell/InputQuery.h"
#include "shell/LoadSaveSettings.h"
#include "shell/MessageBox.h"
#include "shell/Pictures.h"
#include "shell/TfrmAbout.h"
#include "shell/TfrmSettings.h"
#include "shell/WidgetLook.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

TfrmMain *frmMain = nullptr;

namespace {

constexpr int engineColumnWidth = 185;
constexpr QSize initialClientArea(698, 359);
constexpr QSize minimumOuterSize(700, 400);
constexpr int linksListWidth = 362;

QByteArray bytes(const QString &text)
{
    return text.toLocal8Bit();
}

QString text(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

template <typename Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox *checkBox(const QString &caption, bool checked, const char *name, QWidget *parent)
{
    auto *box = named(new QCheckBox(caption, parent), name);
    box->setChecked(checked);
    return box;
}

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *push = named(new QPushButton(caption, parent), name);
    // Enter presses a focused button, as Space does.
    push->setAutoDefault(true);
    return push;
}

QLineEdit *edit(const char *name, QWidget *parent)
{
    auto *line = named(new QLineEdit(parent), name);
    // Without a frame the edit would not paint its own ground.
    line->setFrame(false);
    line->setAutoFillBackground(true);
    return line;
}

// A check box whose caption stands left of its box.
QCheckBox *captionLeft(QCheckBox *box)
{
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

QVBoxLayout *panelLayout(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    return layout;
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
}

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

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Maldreth Korvanel v2.2"));
    setWindowIcon(programIcon());
    useWindowFont(this);

    nmAsker = named(new HttpClient(this), "nmAsker");

    m_engines = new EngineTableModel(builtInEngines(), this);
    m_engines->setEngineIcon(engineIcon());
    m_results = new ResultsModel(this);
    QVariantList marks;
    for (const QIcon &icon : statusIcons())
        marks.append(icon);
    m_results->setStatusIcons(marks);

    buildMenu();
    pcMain = named(new QTabWidget(this), "pcMain");
    tsStandart = buildParametersPage();
    tsSearch = buildSearchPage();
    pcMain->addTab(tsStandart, QStringLiteral("Parameters"));
    pcMain->addTab(tsSearch, QStringLiteral("Search"));
    pcMain->setCurrentIndex(0);
    setCentralWidget(pcMain);
    // The area below the menu bar starts at 698 x 359; the smallest outer
    // size is set once the frame is known.
    resize(initialClientArea + QSize(0, menuBar()->sizeHint().height()));

    m_run = std::make_unique<SearchRun>(*nmAsker, *m_engines, *m_results, *this);
    m_statusLine = new StatusLine(*nmAsker, m_run->state(), this);
    connect(m_statusLine, &StatusLine::textChanged, lbStatus, &QLabel::setText);

    bindHandlers();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::buildMenu()
{
    QMenuBar *mmFrmMain = menuBar();
    mmFrmMain->setObjectName(QStringLiteral("mmFrmMain"));
    File1 = named(mmFrmMain->addMenu(QStringLiteral("File")), "File1");
    Exit1 = named(File1->addAction(QStringLiteral("Exit")), "Exit1");
    // A top-level item that is itself the command.
    Settings1 = named(mmFrmMain->addAction(QStringLiteral("Settings")), "Settings1");
    Help1 = named(mmFrmMain->addMenu(QStringLiteral("Help")), "Help1");
    Aboutprogramm1 = named(Help1->addAction(QStringLiteral("About programm")), "Aboutprogramm1");
    Helpindex1 = named(Help1->addAction(QStringLiteral("Help index")), "Helpindex1");
}

QWidget *TfrmMain::buildParametersPage()
{
    auto *page = named(new QWidget, "tsStandart");
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(3, 3, 3, 3);
    pageLayout->setSpacing(3);

    // Left column: the engine list, as tall as the page.
    QFrame *enginesPanel = sunkenPanel(page);
    enginesPanel->setFixedWidth(engineColumnWidth);
    QVBoxLayout *enginesLayout = panelLayout(enginesPanel);
    enginesLayout->addWidget(
        skyLabel(QStringLiteral("Search engines"), enginesPanel, true, Qt::AlignCenter));
    lvEngines = named(new QTableView(enginesPanel), "lvEngines");
    lvEngines->setModel(m_engines);
    setUpList(lvEngines);
    lvEngines->setIconSize(QSize(13, 13));
    lvEngines->horizontalHeader()->setSectionResizeMode(EngineTableModel::NameColumn,
                                                        QHeaderView::Stretch);
    lvEngines->horizontalHeader()->setSectionResizeMode(EngineTableModel::CountColumn,
                                                        QHeaderView::Fixed);
    lvEngines->horizontalHeader()->resizeSection(EngineTableModel::CountColumn, 48);
    new HandOverRows(lvEngines);
    enginesLayout->addWidget(lvEngines, 1);
    pageLayout->addWidget(enginesPanel);

    auto *right = new QVBoxLayout;
    right->setSpacing(3);
    pageLayout->addLayout(right, 1);

    // Top block: the search fields, as wide as the window allows.
    QFrame *searchPanel = sunkenPanel(page);
    QVBoxLayout *searchLayout = panelLayout(searchPanel);
    searchLayout->addWidget(
        skyLabel(QStringLiteral("Search string for search engines"), searchPanel, true));
    edSearchString = edit("edSearchString", searchPanel);
    searchLayout->addWidget(edSearchString);

    // "ALL words" sits at the right end of the label above the required words.
    auto *wordsOkStrip = new QWidget(searchPanel);
    paintSky(wordsOkStrip);
    auto *wordsOkLayout = new QHBoxLayout(wordsOkStrip);
    wordsOkLayout->setContentsMargins(3, 0, 3, 0);
    QLabel *wordsOkLabel = elidedLabel(
        QStringLiteral("Page must content words (use coma for separate words or phrases)"),
        wordsOkStrip);
    makeBold(wordsOkLabel);
    cbAndFlag = checkBox(QStringLiteral("ALL words"), false, "cbAndFlag", wordsOkStrip);
    makeBold(cbAndFlag);
    wordsOkLayout->addWidget(wordsOkLabel, 1);
    wordsOkLayout->addWidget(cbAndFlag);
    wordsOkStrip->setFixedHeight(wordsOkStrip->sizeHint().height());
    searchLayout->addWidget(wordsOkStrip);
    edWordsOk = edit("edWordsOk", searchPanel);
    searchLayout->addWidget(edWordsOk);

    searchLayout->addWidget(skyLabel(
        QStringLiteral("Page must NOT content words (use coma for separate words or phrases)"),
        searchPanel, true));
    edWordsBad = edit("edWordsBad", searchPanel);
    searchLayout->addWidget(edWordsBad);
    right->addWidget(searchPanel);

    auto *lower = new QHBoxLayout;
    lower->setSpacing(3);
    right->addLayout(lower);

    QFrame *mainPanel = sunkenPanel(page);
    QVBoxLayout *mainLayout = panelLayout(mainPanel);
    mainLayout->addWidget(
        skyLabel(QStringLiteral("Main parameters"), mainPanel, true, Qt::AlignCenter));
    cbShowGood = checkBox(QStringLiteral("Show only good result"), false, "cbShowGood", mainPanel);
    cbSaveResult = checkBox(QStringLiteral("Save founded pages"), true, "cbSaveResult", mainPanel);
    cbOpenSaved = checkBox(QStringLiteral("Open saved pages"), false, "cbOpenSaved", mainPanel);
    cbForceHtml =
        checkBox(QStringLiteral("Force HTML extension save"), true, "cbForceHtml", mainPanel);
    btnShowMe = button(QStringLiteral("Open saved files folder"), "btnShowMe", mainPanel);
    btnDelete = button(QStringLiteral("Delete all pages and folders"), "btnDelete", mainPanel);
    for (QWidget *control : std::initializer_list<QWidget *>{cbShowGood, cbSaveResult, cbOpenSaved,
                                                             cbForceHtml, btnShowMe, btnDelete})
        mainLayout->addWidget(control);
    mainLayout->addStretch(1);
    lower->addWidget(mainPanel);

    QFrame *pagesPanel = sunkenPanel(page);
    QVBoxLayout *pagesLayout = panelLayout(pagesPanel);
    pagesLayout->addWidget(
        skyLabel(QStringLiteral("Pages parameters"), pagesPanel, true, Qt::AlignCenter));
    auto *limits = new QGridLayout;
    limits->setHorizontalSpacing(4);
    limits->setVerticalSpacing(3);
    cbMinPageSize = captionLeft(
        checkBox(QStringLiteral("Min page size in Kb"), false, "cbMinPageSize", pagesPanel));
    edMinPageSize = edit("edMinPageSize", pagesPanel);
    edMinPageSize->setText(QStringLiteral("2"));
    cbMaxPageSize = captionLeft(
        checkBox(QStringLiteral("Max page size in Kb"), false, "cbMaxPageSize", pagesPanel));
    edMaxPageSize = edit("edMaxPageSize", pagesPanel);
    edMaxPageSize->setText(QStringLiteral("200"));
    for (QLineEdit *size : {edMinPageSize, edMaxPageSize}) {
        size->setMaxLength(6);
        size->setFixedWidth(size->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 8);
    }
    cbUnknownSize = captionLeft(
        checkBox(QStringLiteral("Allow unknown size"), true, "cbUnknownSize", pagesPanel));
    limits->addWidget(cbMinPageSize, 0, 0);
    limits->addWidget(edMinPageSize, 0, 1);
    limits->addWidget(cbMaxPageSize, 1, 0);
    limits->addWidget(edMaxPageSize, 1, 1);
    limits->addWidget(cbUnknownSize, 2, 0);
    pagesLayout->addLayout(limits);
    pagesLayout->addStretch(1);
    lower->addWidget(pagesPanel);

    auto *commands = new QVBoxLayout;
    commands->setSpacing(3);
    btnTest = button(QStringLiteral("Count result"), "btnTest", page);
    btnStart = button(QStringLiteral("Start search"), "btnStart", page);
    commands->addWidget(btnTest);
    commands->addWidget(btnStart);
    commands->addStretch(1);
    lower->addLayout(commands);
    // Only the top block follows the window's width.
    lower->addStretch(1);

    right->addStretch(1);
    return page;
}

QWidget *TfrmMain::buildSearchPage()
{
    auto *page = named(new QWidget, "tsSearch");
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(3, 3, 3, 3);
    pageLayout->setSpacing(3);

    // Top row: the two thin bars stretch, the buttons keep to the right edge.
    auto *top = new QHBoxLayout;
    top->setSpacing(3);
    auto *bars = new QVBoxLayout;
    bars->setSpacing(2);
    pgEngines = named(new QProgressBar(page), "pgEngines");
    pgEngines->setFixedHeight(9);
    pgScan = named(new QProgressBar(page), "pgScan");
    pgScan->setFixedHeight(13);
    for (QProgressBar *progress : {pgEngines, pgScan}) {
        progress->setRange(0, 100);
        progress->setValue(0);
        progress->setTextVisible(false);
        bars->addWidget(progress);
    }
    top->addLayout(bars, 1);
    Button1 = button(QStringLiteral("Start search"), "Button1", page);
    btnStop = button(QStringLiteral("Stop search"), "btnStop", page);
    btnStop->setEnabled(false);
    btnHtmExport = button(QStringLiteral("htm export"), "btnHtmExport", page);
    btnTxtExport = button(QStringLiteral("txt export"), "btnTxtExport", page);
    for (QPushButton *command : {Button1, btnStop, btnHtmExport, btnTxtExport})
        top->addWidget(command);
    pageLayout->addLayout(top);

    QFrame *panel = sunkenPanel(page);
    QVBoxLayout *panelBox = panelLayout(panel);

    // The status line, with the two preview switches at its right end.
    auto *statusStrip = new QWidget(panel);
    paintSky(statusStrip);
    auto *statusLayout = new QHBoxLayout(statusStrip);
    statusLayout->setContentsMargins(3, 0, 3, 0);
    statusLayout->setSpacing(8);
    lbStatus = named(new QLabel(QStringLiteral("Status"), statusStrip), "lbStatus");
    makeBold(lbStatus);
    lbStatus->setFixedHeight(qMax(16, lbStatus->sizeHint().height()));
    lbStatus->setMinimumWidth(0);
    lbStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cbShowPreview =
        checkBox(QStringLiteral("Show page preview"), true, "cbShowPreview", statusStrip);
    cbShowLinks = checkBox(QStringLiteral("Show me links"), false, "cbShowLinks", statusStrip);
    makeBold(cbShowPreview);
    makeBold(cbShowLinks);
    statusLayout->addWidget(lbStatus, 1);
    statusLayout->addWidget(cbShowPreview);
    statusLayout->addWidget(cbShowLinks);
    panelBox->addWidget(statusStrip);

    Splitter1 = named(new QSplitter(Qt::Horizontal, panel), "Splitter1");
    Splitter1->setChildrenCollapsible(false);
    lvLinks = named(new QTableView(Splitter1), "lvLinks");
    lvLinks->setModel(m_results);
    setUpList(lvLinks);
    lvLinks->setIconSize(QSize(13, 13));
    QHeaderView *header = lvLinks->horizontalHeader();
    header->setMinimumSectionSize(50);
    // Wide enough for the longest texts they hold in this font: a result
    // value of any size beside its mark, "Download", and the start-up
    // captions, which are the longest of each column.
    header->resizeSection(ResultsModel::CaptionColumn,
                          std::max({80, header->sectionSizeHint(ResultsModel::CaptionColumn),
                                    cellWidth(lvLinks, QStringLiteral("-2147483648"), true)}));
    header->resizeSection(ResultsModel::SizeColumn,
                          std::max({54, header->sectionSizeHint(ResultsModel::SizeColumn),
                                    cellWidth(lvLinks, QStringLiteral("Download"), false)}));
    header->setStretchLastSection(true);
    new HandOverRows(lvLinks);

    rePreview = named(new QPlainTextEdit(Splitter1), "rePreview");
    rePreview->setReadOnly(true);
    rePreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rePreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    rePreview->setPlainText(QStringLiteral("Preview"));

    Splitter1->addWidget(lvLinks);
    Splitter1->addWidget(rePreview);
    // Widening the window widens the preview; the list keeps its width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({linksListWidth, 300});
    panelBox->addWidget(Splitter1, 1);
    pageLayout->addWidget(panel, 1);
    return page;
}

void TfrmMain::bindHandlers()
{
    connect(Exit1, &QAction::triggered, this, &TfrmMain::Exit1Click);
    connect(Settings1, &QAction::triggered, this, &TfrmMain::Settings1Click);
    connect(Aboutprogramm1, &QAction::triggered, this, &TfrmMain::Aboutprogramm1Click);
    connect(Helpindex1, &QAction::triggered, this, &TfrmMain::Helpindex1Click);

    connect(btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
    connect(btnTest, &QPushButton::clicked, this, &TfrmMain::btnTestClick);

    connect(lvEngines, &QAbstractItemView::doubleClicked, this, &TfrmMain::lvEnginesDblClick);
    lvEngines->installEventFilter(this);

    connect(lvLinks, &QAbstractItemView::doubleClicked, this, &TfrmMain::lvLinksDblClick);
    lvLinks->installEventFilter(this);
    connect(lvLinks->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // A row losing its selection shows nothing new.
                if (!selected.isEmpty())
                    lvLinksSelectItem();
            });
    m_previewTimer = new QTimer(this);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &TfrmMain::previewStep);
    connect(cbShowLinks, &QCheckBox::clicked, this, &TfrmMain::cbShowLinksClick);
    connect(cbSaveResult, &QCheckBox::clicked, this, &TfrmMain::cbSaveResultClick);
    connect(btnTxtExport, &QPushButton::clicked, this, &TfrmMain::btnTxtExportClick);
    connect(btnHtmExport, &QPushButton::clicked, this, &TfrmMain::btnHtmExportClick);
    connect(btnShowMe, &QPushButton::clicked, this, &TfrmMain::btnShowMeClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMain::btnDeleteClick);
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

void TfrmMain::Settings1Click()
{
    frmSettings->adjustSize();
    frmSettings->move(frameGeometry().center() - frmSettings->rect().center());
    const int result = frmSettings->exec();
    if (result != QDialog::Accepted)
        LoadSettings();
    else
        SaveSettings();
}

void TfrmMain::Aboutprogramm1Click()
{
    frmAbout->exec();
}

void TfrmMain::Helpindex1Click()
{
    // A relative name: the help file is looked for in the working directory.
    const QString helpFile = QStringLiteral("korvanel.chm");
    if (QFileInfo(helpFile).isFile())
        Desktop::open(helpFile);
}

// The network commands

void TfrmMain::btnStartClick()
{
    if (isRunning() || (cbSaveResult->isChecked() && refuseEmptyRoot()))
        return;
    startCommand(m_run->start());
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
        MessageBox::information(this, QString::fromLocal8Bit(error.what()));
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
    if (event->type() == QEvent::KeyPress) {
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (watched == lvLinks)
            return lvLinksKeyPress(key);
        if (watched == lvEngines)
            return lvEnginesKeyPress(key);
    }
    if (event->type() == QEvent::FocusIn && (watched == lvLinks || watched == lvEngines))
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
    const QModelIndexList selected = lvEngines->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.constFirst().row();
    const EngineRow &engine = m_engines->engine(row);
    QString value = text(engine.resultCount);
    if (!InputQuery(this, text(countEditorTitle()), text(countEditorPrompt(engine)), value))
        return;
    m_engines->setResultCount(row, editedResultCount(bytes(value), engine.maximumCount));
}

bool TfrmMain::lvEnginesKeyPress(const QKeyEvent &event)
{
    if (isEnterKey(event.key()))
        lvEnginesDblClick();
    // The key goes on to the list either way.
    return false;
}

// Results list

void TfrmMain::lvLinksDblClick()
{
    const QModelIndexList selected = lvLinks->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const QModelIndex row = selected.constFirst();
    if (!cbOpenSaved->isChecked()) {
        Desktop::openLink(row.data(ResultsModel::LinkRole).toByteArray());
        return;
    }
    const QString saved = row.data(ResultsModel::SavedPathRole).toString();
    if (!saved.isEmpty())
        Desktop::openDocument(saved);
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
    const QModelIndexList selected = lvLinks->selectionModel()->selectedRows();
    if (selected.isEmpty() || !cbShowPreview->isChecked())
        return;
    const QModelIndex row = selected.constFirst();
    if (row.data(ResultsModel::CountRowRole).toBool() || !cbSaveResult->isChecked())
        return;
    const QString saved = row.data(ResultsModel::SavedPathRole).toString();
    if (saved.isEmpty())
        return;

    // A preview still in the making gives way to this one.
    m_previewTimer->stop();
    m_previewJob = std::make_unique<PreviewJob>(saved, cbShowLinks->isChecked());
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
    rePreview->setLineWrapMode(job->linksMode() ? QPlainTextEdit::NoWrap
                                                : QPlainTextEdit::WidgetWidth);
    rePreview->setPlainText(shown);
}

void TfrmMain::cbShowLinksClick()
{
    lvLinksSelectItem();
}

void TfrmMain::cbSaveResultClick()
{
    cbShowPreview->setEnabled(cbSaveResult->isChecked());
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
    Desktop::explore(currentSettings().RootDir);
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
    options.searchString = bytes(edSearchString->text());
    options.wordsOk = bytes(edWordsOk->text());
    options.wordsBad = bytes(edWordsBad->text());
    options.allWords = cbAndFlag->isChecked();
    options.sizes.unknownSize = cbUnknownSize->isChecked();
    options.sizes.minChecked = cbMinPageSize->isChecked();
    options.sizes.minKb = bytes(edMinPageSize->text());
    options.sizes.maxChecked = cbMaxPageSize->isChecked();
    options.sizes.maxKb = bytes(edMaxPageSize->text());
    options.save = cbSaveResult->isChecked();
    options.forceHtml = cbForceHtml->isChecked();
    options.showGoodOnly = cbShowGood->isChecked();
    return options;
}

Settings TfrmMain::currentSettings() const
{
    return frmSettings->values();
}

void TfrmMain::lockWindow(Command command)
{
    for (QWidget *control : std::initializer_list<QWidget *>{btnTest, btnStart, Button1, cbShowGood,
                                                             edSearchString, edWordsBad, edWordsOk})
        control->setEnabled(false);
    // A count saves nothing, so the box stays usable during one.
    if (command == Command::Search)
        cbSaveResult->setEnabled(false);
    btnStop->setEnabled(true);
    lvEngines->setEnabled(false);
}

void TfrmMain::unlockWindow()
{
    for (QWidget *control :
         std::initializer_list<QWidget *>{btnTest, btnStart, Button1, cbShowGood, cbSaveResult,
                                          edSearchString, edWordsBad, edWordsOk})
        control->setEnabled(true);
    btnStop->setEnabled(false);
    lvEngines->setEnabled(true);
}

void TfrmMain::showSearchPage()
{
    pcMain->setCurrentIndex(1);
}

QProgressBar *TfrmMain::bar(Bar which) const
{
    return which == Bar::Engines ? pgEngines : pgScan;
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

void TfrmMain::showRunFolderError(const QString &folder, const QString &reason)
{
    MessageBox::information(
        this, QStringLiteral("Cannot create a run folder in %1: %2").arg(folder, reason));
}
