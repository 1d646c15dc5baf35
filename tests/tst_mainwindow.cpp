/*
 * Qt Test suite that drives the program's main window end to end, through the controls a user
 * would touch. Each test starts the program through the shared ProgramUnderTest in init, with a
 * fresh settings file and the save root in a temporary directory, and shuts it down in cleanup
 * after stopping any command still running. Web engines are reached through a loopback
 * TestHttpServer set as the proxy, so searches, counts, rescores and Screen again run without the
 * network. Desktop opens are caught by a hook into m_opened, and message boxes, notices and file
 * dialogs run in test mode with queued answers and recorded texts, so tests check what the user
 * would see or have opened. Helpers in the anonymous namespaces find controls by object name, send
 * real mouse, key, context-menu and tooltip events, and read the results list in its shown order;
 * pictures are made only when the screenshots environment variable names a folder.
 */
#include "config-korvanel.h"
#include "engines/EngineTableModel.h"
#include "platform/SettingsStore.h"
#include "results/PagePreview.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/RunManifest.h"
#include "search/RunState.h"
#include "shell/Desktop.h"
#include "shell/DesktopNotice.h"
#include "shell/FileDialog.h"
#include "shell/InputQuery.h"
#include "shell/MessageBox.h"
#include "shell/Pictures.h"
#include "shell/TfrmEngine.h"
#include "shell/TfrmEngineCheck.h"
#include "shell/WidgetLook.h"
#include "support/ProgramUnderTest.h"
#include "support/TestHttpServer.h"
#include "support/WhenModal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>

// Registers Response with the meta-type system so that a whole server answer can be a column of
// QTest data rows; screenAgainTellsThePageAsItIsNow_data stores one per row and QFETCH copies it
// back out by value in the test.
Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

// One call that reached the desktop hook installed in initTestCase, kept in call order in
// m_opened; tests compare the verb, Open for a page or file and Explore for a folder, and the URL,
// instead of letting anything be launched.
struct Opened
{
    Desktop::Verb verb;
    QUrl url;
};

// The program every test starts and shuts down.
ProgramUnderTest program;

// The window of the program as it is now; after a shutDown and startUp it is a different window,
// so tests that restart look their controls up again instead of keeping pointers taken before the
// restart.
TfrmMain &mainWindow()
{
    return program.mainWindow();
}

// Finds a widget, action or menu of the running program by its object name, typed as T; where a
// name might be absent, callers check the pointer with QVERIFY before use, and contextMenu treats
// a null or hidden menu as no menu.
template <typename T> T *control(const char *name)
{
    return program.control<T>(name);
}

// A live setting changed as the settings dialog's Ok would change it.
void setSetting(QString Settings::*field, const QString &value)
{
    // The lambda assigns value through the member pointer, so setSetting(&Settings::RootDir, path)
    // amounts to values.RootDir = path inside changeSettings, the same route the settings dialog's
    // Ok takes; init uses it to move the save root into the temporary directory.
    program.changeSettings([&](Settings &values) { values.*field = value; });
}

// A dark theme, as a desktop's dark mode hands it to the program.
QPalette darkPalette()
{
    // Built on a default QPalette and overriding every role the window's widgets read here, so the
    // result does not depend on the palette the application had; the three disabled text roles
    // share one grey so disabled controls still look unlike enabled ones.
    QPalette palette;
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor text(0xe6, 0xe6, 0xe6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x40));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return palette;
}

// The palette the test program started with, put back by a test that
// changes it.
class PaletteGuard
{
public:
    // Copies the application palette on construction and sets it back in the destructor, so a test
    // that changes the theme and then fails a QVERIFY, which returns from the test at once, still
    // hands the next test the starting palette.
    PaletteGuard() : m_saved(QApplication::palette()) {}
    ~PaletteGuard() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// The rectangle of a view row in viewport coordinates, taken from column 0 of the view's model;
// while the list is sorted or filtered that model is a proxy, so the number is the row as shown,
// not the list's own row.
QRect rowRect(QTableView *view, int row)
{
    return view->visualRect(view->model()->index(row, 0));
}

// The links of the results list in the order it shows them.
QByteArrayList shownLinks()
{
    // Reads the view's model rather than the ResultsModel, so the order follows any sort or filter
    // in force; with neither, the view's model is the ResultsModel itself, which several tests
    // check by comparing the two pointers.
    const QAbstractItemModel *model = control<QTableView>("lvLinks")->model();
    QByteArrayList links;
    for (int row = 0; row < model->rowCount(); ++row)
        links.append(model->index(row, 0).data(ResultsModel::LinkRole).toByteArray());
    return links;
}

// A click on a column's header of the results list, as the mouse makes it.
void clickLinksHeader(int column)
{
    QHeaderView *header = control<QTableView>("lvLinks")->horizontalHeader();
    // The click point is the middle of the section in viewport coordinates: a section starting at
    // 120 and 60 wide is clicked at x 150, half the header's height down; sectionViewportPosition
    // already allows for horizontal scrolling.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    // Sent to the header's viewport, which is where QHeaderView receives mouse events, so the
    // press and release reach the window's own handling of header clicks exactly as a real click
    // would.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// The context menu of a widget, asked for as the mouse's right button asks.
QMenu *contextMenu(QWidget *widget, const QPoint &at, const char *menuName)
{
    // A Mouse-reason event carrying the local point and its global position, delivered at once by
    // sendEvent, the same event the right button produces.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    // The menu is looked up by name afterwards and counts only when visible, so a widget that
    // declines to show a menu at that point, such as the empty area below the last row, yields
    // nullptr.
    auto *menu = control<QMenu>(menuName);
    return menu && menu->isVisible() ? menu : nullptr;
}

// Rows of a results list in a known order by value: "b" 12, "C" 5, "a" 0,
// "d" -3, each with its own engine.
ResultsModel::RowId addLettered(ResultsModel &results, const char *letter, qint32 value)
{
    // Each link ends in its letter, so a test can read the shown order from the last characters;
    // the caption equals the value, and the engine name carries the same letter, so sorting by
    // engine gives the same order as sorting by link.
    ResultRow row;
    row.link = QByteArray("http://example.test/") + letter;
    row.value = value;
    row.caption = QByteArray::number(value);
    row.engine = QByteArray("Engine ") + letter;
    // The returned id stays with the row while rows move, which sortedViewKeepsItsRow needs to
    // change one row's value after the list has been re-sorted.
    return results.addRow(row);
}

// The text a label or a tooltip shows: markup, when taken for rich text, as
// what it draws.
QString shownText(const QString &text, Qt::TextFormat format)
{
    // Plain text, or automatic text that does not look like markup, comes back unchanged; anything
    // else is parsed as HTML and flattened. So '<b>x</b>' shown as rich text reads 'x', while the
    // same string shown as plain text keeps its tags, which is how manifestTextsShowAsText tells
    // drawn markup from literal markup.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString shownToolTip(const QString &tip)
{
    // Tooltips choose between plain and rich text by themselves, so their text is read as
    // AutoText, the same test QToolTip applies.
    return shownText(tip, Qt::AutoText);
}

// The tooltip on screen, as hovering shows it.
QLabel *visibleToolTip()
{
    // QTipLabel is the class Qt uses for the tooltip window; it is a top-level widget, so it is
    // searched among them, and only a visible one counts as shown.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    }
    return nullptr;
}

// A result link on a public-looking host, served by the test server as the
// proxy: a web engine's links may not lead to the loopback itself.
QByteArray pageLink(const QByteArray &path)
{
    return "http://pages.example" + path;
}

} // namespace

// Qt Test calls the private slots in declaration order, with initTestCase once and init and
// cleanup around every test; a slot named X_data fills the rows that X then reads with QFETCH, and
// X runs once per row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsAtStartUp_data();
    void controlsAtStartUp();
    void menuAndLists();
    void inputsSurviveARestart();
    void rememberedInputsAreCheckedOnRead_data();
    void rememberedInputsAreCheckedOnRead();
    void layoutFollowsTheWidth();

    void searchRunThroughTheWindow();
    void stopEndsARunAndUnlocks_data();
    void stopEndsARunAndUnlocks();
    void stoppedRunIsToldApart_data();
    void stoppedRunIsToldApart();
    void noticeOnlyWhenAwayAndLong_data();
    void noticeOnlyWhenAwayAndLong();
    void failedEnginesShowOnTheSearchTab();
    void countKeepsSaveResultEnabled();
    void engineReportWithoutMessages();
    void runFolderErrorIsShown();
    void errorInsideACommandIsShown_data();
    void errorInsideACommandIsShown();
    void reopenAndRescoreARun();
    void rescoreHoldsTheWindowAndStops();
    void manifestTextsShowAsText();
    void damagedRunIsNamed_data();
    void damagedRunIsNamed();
    void runListShowsDateAndSearchString();
    void openedRunIsNamed();
    void rescoreEndsWithALine_data();
    void rescoreEndsWithALine();

    void openingARow_data();
    void openingARow();
    void doubleClickOpensTheRow();
    void statusAndEngineColumns();
    void optionalColumnsAreRemembered();
    void sortingByAColumnAndBack();
    void sortedViewKeepsItsRow();
    void filterNarrowsTheRows();
    void rowMenuCommands();
    void screenAgainTellsThePageAsItIsNow_data();
    void screenAgainTellsThePageAsItIsNow();
    void stopDuringScreenAgain();
    void rowsDragOutAsLinks();
    void previewClearedWithTheList_data();
    void previewClearedWithTheList();

    void closingDuringACommand_data();
    void closingDuringACommand();

    void helpIndex();
    void aboutBox();
    void saveResultSwitchesPreview();
    void countEditor_data();
    void countEditor();
    void previewOfASelectedRow();
    void largePageIsShownByItsHead();
    void exports();
    void exportNeedsAnExistingFolder();
    void savedPagesFolder();
    void emptyRootIsRefusedFirst_data();
    void emptyRootIsRefusedFirst();

    void keyboardAlone();
    void focusIsInTheSearchStringAtStart();
    void keysStartAndStop_data();
    void keysStartAndStop();
    void ctrlOOpensARun();
    void spaceTicksAnEngineInAnyColumn_data();
    void spaceTicksAnEngineInAnyColumn();
    void userEnginesAreMarked();
    void helpWindowShowsTheReadme();
    void stripsFollowThePalette_data();
    void stripsFollowThePalette();
    void textsFitTheirPlaces();
    void captionsFitTheirBoxes();
    void initialClientArea();

    void screenshots();

private:
    void tickOnly(int engineRow);
    void useServerAsProxy(const TestHttpServer &server);
    // Google alone, through the server, finding /page1 ("cats and cats")
    // and /page2 ("dogs").
    void serveTwoPages(TestHttpServer &server);
    // Google alone, through the server, finding twelve pages on hosts of
    // their own: four answer at once, the others never.
    void serveTwelvePages(TestHttpServer &server);
    // How many of the silent pages the server has been asked for.
    static int silentAsked(const TestHttpServer &server);
    // Starts a run on serveTwelvePages and stops it once four pages are
    // screened and every connection waits.
    void runAndStop(TestHttpServer &server, int connections);
    // The list of runs that Open run shows, or nullptr.
    QDialog *runList();
    // Open run through the folder picker beside the list of runs.
    void openRunFolder(const QString &folder);
    // A run folder under the root holding a manifest of these.
    QString writeRun(int number, const QDateTime &started, const QByteArray &searchString,
                     const QList<QByteArray> &links);

    // One temporary directory for the whole case: it holds the settings file, the save root
    // 'found', exports and hand-made run folders, so tests that reuse a fixed subfolder remove it
    // before writing.
    QTemporaryDir m_dir;
    // Filled by the desktop hook and emptied by init, so each test sees only the opens its own
    // actions caused, in the order they happened.
    QList<Opened> m_opened;
};

void TestMainWindow::initTestCase()
{
    // Every later test writes into this directory, and a failed check in initTestCase ends the
    // whole case here rather than letting each test fail on its own.
    QVERIFY(m_dir.isValid());
    // Tests close, hide, shut down and restart the main window; without this, the last window
    // closing would ask the application to quit in the middle of the suite.
    QApplication::setQuitOnLastWindowClosed(false);
    // Replaces the real opening of links, files and folders with a record of verb and URL, so no
    // browser or file manager starts and every test can assert on what would have opened.
    Desktop::setHook([this](Desktop::Verb verb, const QUrl &url) { m_opened.append({verb, url}); });
}

void TestMainWindow::init()
{
    // A new settings file for every test: removing the previous one means each startUp begins from
    // the built-in defaults rather than from what the last test left behind.
    const QString store = m_dir.filePath(QStringLiteral("korvanel.ini"));
    QFile::remove(store);
    SettingsStore::setFilePath(store);
    // Message boxes are recorded instead of shown, so nothing modal waits for a user;
    // captionsFitTheirBoxes turns this off for its own real boxes, and cleanup turns it off after
    // each test.
    MessageBox::setTestMode(true);
    m_opened.clear();
    // The program starts only after the store path is set, so everything it reads or writes goes
    // to the temporary file.
    program.startUp();
    // Set as a live change after startUp, so every run, delete and folder shown in a test works
    // under the temporary directory rather than the default root.
    setSetting(&Settings::RootDir, m_dir.filePath(QStringLiteral("found")));
    mainWindow().show();
    // Geometry, focus and visibility checks need the window really on screen, so each test waits
    // for it to be exposed before it begins.
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow()));
}

void TestMainWindow::cleanup()
{
    // A test that fails while a command runs would leave it running; stopping it and waiting for
    // it to unwind first keeps shutDown from tearing the window down under the command. isUp is
    // checked because some tests end with Exit.
    if (program.isUp() && mainWindow().isRunning()) {
        mainWindow().btnStopClick();
        QTRY_VERIFY(!mainWindow().isRunning());
    }
    if (program.isUp())
        program.shutDown();
    // Back to real message boxes, so init always switches test mode on from the same starting
    // state.
    MessageBox::setTestMode(false);
}

void TestMainWindow::tickOnly(int engineRow)
{
    EngineTableModel &engines = mainWindow().engines();
    // Exactly one row stays ticked: each row is set, ticked only when it equals engineRow; -1
    // matches no row, which runFolderErrorIsShown and emptyRootIsRefusedFirst use so that no
    // engine is asked.
    for (int row = 0; row < engines.rowCountAll(); ++row)
        engines.setTicked(row, row == engineRow);
}

void TestMainWindow::useServerAsProxy(const TestHttpServer &server)
{
    // The built-in engines live on the web; the loopback server stands in
    // for all of them as the proxy.
    const QString port = QString::number(server.port());
    // ProxyPort is a string setting, hence the conversion above; with the proxy on, each request
    // of a run, for any host, reaches the loopback server, which answers by path.
    program.changeSettings([&port](Settings &values) {
        values.UseProxy = true;
        values.Proxy = QStringLiteral("127.0.0.1");
        values.ProxyPort = port;
    });
}

void TestMainWindow::serveTwoPages(TestHttpServer &server)
{
    // Both links sit on a public-looking host; the /search answer lists page1 before page2, and
    // the pages hold 'cats' twice and 'dogs' once, so a search for 'cats' scores them 2 and 0.
    const QByteArray page1 = pageLink("/page1");
    const QByteArray page2 = pageLink("/page2");
    server.route("/search", {200,
                             {},
                             "<body><p class=g><a href=\"" + page1 +
                                 "\">one</a><p class=g><a href=\"" + page2 + "\">two</a></body>"});
    server.route("/page1", {200, {}, "<html><body>cats and cats</body></html>"});
    server.route("/page2", {200, {}, "<html><body>dogs</body></html>"});
    // Only engine row 0 stays ticked; its queries reach the server as /search, which
    // searchRunThroughTheWindow checks through the request target.
    tickOnly(0);
    useServerAsProxy(server);
}

QDialog *TestMainWindow::runList()
{
    // The list of runs is a child of the main window under this object name; only a visible one
    // counts, so a dismissed list reads as nullptr and tests can tell that Enter, Escape or a pick
    // has closed it.
    for (auto *dialog : mainWindow().findChildren<QDialog *>(QStringLiteral("frmOpenRun"))) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void TestMainWindow::openRunFolder(const QString &folder)
{
    // Queued before the list opens: the folder picker behind btnOtherFolder takes this name
    // instead of asking anyone.
    FileDialog::setNextFileName(folder);
    control<QAction>("Openrun1")->trigger();
    QDialog *list = runList();
    QVERIFY(list);
    // Choosing another folder dismisses the list, so the helper checks it is gone before the test
    // looks at what was opened.
    QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("btnOtherFolder")),
                      Qt::LeftButton);
    QVERIFY(!runList());
}

QString TestMainWindow::writeRun(int number, const QDateTime &started,
                                 const QByteArray &searchString, const QList<QByteArray> &links)
{
    // Run folders are numbered under the root; the folder is wiped first so rows left by an
    // earlier test under the same number cannot mix in.
    const QString folder = m_dir.filePath(QStringLiteral("found/%1").arg(number));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    RunManifest manifest;
    // Marked done, and each link gets caption '1' and value 1, so the run opens as a finished list
    // whose rows score alike and keep the order given.
    manifest.state = RunManifest::State::Done;
    manifest.started = started;
    manifest.options.searchString = searchString;
    for (const QByteArray &link : links) {
        ResultRow row;
        row.link = link;
        row.caption = "1";
        row.value = 1;
        manifest.rows.append(row);
    }
    QFile file(folder + QStringLiteral("/run.json"));
    // If the manifest cannot be created nothing is written and the folder is still returned; the
    // list of runs then shows it as a run without a readable manifest.
    if (file.open(QIODevice::WriteOnly))
        file.write(manifestJson(manifest));
    return folder;
}

void TestMainWindow::serveTwelvePages(TestHttpServer &server)
{
    QByteArrayList links;
    // Twelve links, each on a host of its own; every page body is 'cats', but only /page0 to
    // /page3 answer, while /page4 to /page11 are silent, so a connection that asks for one waits
    // until the run is stopped.
    for (int n = 0; n < 12; ++n) {
        const QByteArray number = QByteArray::number(n);
        links.append("http://host" + number + ".example/page" + number);
        TestHttpServer::Response response{200, {}, "<html><body>cats</body></html>"};
        response.silent = n >= 4;
        server.route("/page" + number, response);
    }
    // The search answer lists all twelve in order, so with a single connection the run asks for
    // them one after another in that order.
    QByteArray page = "<body>";
    for (const QByteArray &link : links)
        page += "<p class=g><a href=\"" + link + "\">a page</a>";
    server.route("/search", {200, {}, page + "</body>"});
    tickOnly(0);
    useServerAsProxy(server);
}

int TestMainWindow::silentAsked(const TestHttpServer &server)
{
    // Counts requests for the silent pages: for '/page7', mid(5) is '7', which is at least 4, so
    // it counts; '/page2' gives 2 and does not; '/page11' gives 11 and does.
    return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [](const TestHttpServer::Request &request) {
                                 return request.path().startsWith("/page") &&
                                        request.path().mid(5).toInt() >= 4;
                             }));
}

void TestMainWindow::runAndStop(TestHttpServer &server, int connections)
{
    serveTwelvePages(server);
    // The number of parallel page connections for this run, changed live as the settings dialog
    // would change it.
    program.changeSettings([connections](Settings &values) { values.Connections = connections; });
    control<QLineEdit>("edWordsOk")->setText(QStringLiteral("cat"));
    const QString idleTitle = mainWindow().windowTitle();
    mainWindow().btnStartClick();
    // With one connection, pages go one at a time: four answer, the fifth is silent and holds the
    // only connection, so one silent request. With eight, the first eight requests include /page4
    // to /page7, and the four freed connections take /page8 to /page11, so eight.
    const int waiting = connections == 1 ? 1 : 8;
    // Waits until the server has seen exactly that many silent requests and four pages are
    // screened; the run is then stuck with every connection waiting, which is the state Stop is
    // meant to cut.
    QTRY_VERIFY(silentAsked(server) == waiting && mainWindow().runState().progress.screened == 4);

    // Midway, the words beside the bars and the title say how far it is.
    QCOMPARE(control<QLabel>("lbProgress")->text(),
             QStringLiteral("engine 1 of 1 · 4 of 12 links · 0.0 MB"));
    QCOMPARE(mainWindow().windowTitle(), QStringLiteral("4/12 — Korvanel"));
    // Clicked as the user would; the run has to end after the click on its own, which the wait
    // below checks.
    QTest::mouseClick(control<QPushButton>("btnStop"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    // Once stopped, the title drops the progress it showed and goes back to what it was before the
    // run started.
    QCOMPARE(mainWindow().windowTitle(), idleTitle);
}

void TestMainWindow::stoppedRunIsToldApart_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("1 connection") << 1;
    QTest::newRow("8 connections") << 8;
}

// A stopped run does not look finished: the summary says how far it came,
// the rows Stop cut carry a mark of their own, not a poor page's red, and
// the bars stay where Stop found them.
void TestMainWindow::stoppedRunIsToldApart()
{
    QFETCH(int, connections);
    TestHttpServer server;
    // After this the run has four pages screened, some links asked and left waiting, and the rest
    // never asked.
    runAndStop(server, connections);

    QCOMPARE(control<QLabel>("lbStatus")->text(), QStringLiteral("stopped after 4 of 12 links"));
    const ResultsModel &results = mainWindow().results();
    // The mark a poor page gets, drawn at 13 by 13, to compare each cut row's mark with pixel by
    // pixel.
    const QImage red = statusIcons().at(ResultRow::Red).pixmap(13, 13).toImage();
    int cut = 0;
    for (int row = 0; row < results.rowCount(); ++row) {
        const QModelIndex cell = results.index(row, ResultsModel::CaptionColumn);
        // Only rows marked Stopped are the ones Stop cut; the four screened rows carry a status of
        // their own and are skipped.
        if (cell.data(ResultsModel::StatusRole).toInt() != ResultRow::Stopped)
            continue;
        ++cut;
        // A cut row shows no value, has 'stopped' as its tooltip, and carries a mark that exists
        // and differs from the red one.
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), QString());
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("stopped"));
        const QIcon mark = qvariant_cast<QIcon>(cell.data(Qt::DecorationRole));
        QVERIFY(!mark.isNull());
        QVERIFY(mark.pixmap(13, 13).toImage() != red);
    }
    // One cut row per connection that was waiting: one with a single connection, eight with eight.
    QCOMPARE(cut, connections == 1 ? 1 : 8);
    // The four screened rows and the cut ones, nothing else: with one connection, the seven links
    // never asked get no row at all.
    QCOMPARE(results.rowCount(), cut + 4);

    auto *scan = control<QProgressBar>("pgScan");
    // The scan bar keeps the place Stop found it at, 4 of 12, instead of jumping to full.
    QCOMPARE(scan->maximum(), 12);
    QCOMPARE(scan->value(), 4);
    auto *engines = control<QProgressBar>("pgEngines");
    // The engine bar also stays short of its end, and the failures link stays hidden, since a stop
    // is not an engine failure.
    QVERIFY(engines->value() < engines->maximum());
    QVERIFY(control<QLabel>("lbEngineFailures")->isHidden());
}

void TestMainWindow::noticeOnlyWhenAwayAndLong_data()
{
    QTest::addColumn<bool>("away");
    QTest::addColumn<int>("noticeAfter");
    QTest::addColumn<bool>("noticed");
    // noticeAfter 0 makes any run long enough; the third row's threshold is one the quick two-page
    // run stays under, so only the first row, away and long, expects a notice.
    QTest::newRow("away, long") << true << 0 << true;
    QTest::newRow("here, long") << false << 0 << false;
    QTest::newRow("away, short") << true << 600000 << false;
}

// A long command that ends while the user is in another window says how it
// ended on the desktop; otherwise the window itself is enough.
void TestMainWindow::noticeOnlyWhenAwayAndLong()
{
    QFETCH(bool, away);
    QFETCH(int, noticeAfter);
    QFETCH(bool, noticed);
    // Notices are recorded instead of shown and the record is emptied, so the comparison sees only
    // this run's; the scope guard switches real notices back even when a check fails.
    DesktopNotice::setTestMode(true);
    DesktopNotice::clearRecordedTexts();
    const auto normal = qScopeGuard([] { DesktopNotice::setTestMode(false); });
    TestHttpServer server;
    serveTwoPages(server);
    // A second top-level window that takes activation, standing in for the other window the user
    // is working in.
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    // Activation goes through the window system, so both branches wait until the main window
    // really has or lacks it before the run starts.
    if (away) {
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(!mainWindow().isActiveWindow());
    } else {
        mainWindow().activateWindow();
        QTRY_VERIFY(mainWindow().isActiveWindow());
    }
    mainWindow().setNoticeAfter(noticeAfter);
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());

    const QStringList expected{
        QStringLiteral("Korvanel: Search ended: 1 engine asked: 1 answered, 2 links")};
    // Exactly one notice carrying the run's summary when away and long, and none otherwise.
    QCOMPARE(DesktopNotice::recordedTexts(), noticed ? expected : QStringList());
}

// An engine that failed shows on the Search tab as a link that opens the
// engine report; a run where all answer hides it again.
void TestMainWindow::failedEnginesShowOnTheSearchTab()
{
    TestHttpServer server;
    serveTwoPages(server);
    // Row 1's queries arrive as /yandsearch; answering them with 429 makes that engine fail while
    // row 0 still finds both pages.
    server.route("/yandsearch", {429, {}, "Too Many Requests"});
    // Ticked in addition to row 0, which serveTwoPages left as the only ticked row.
    mainWindow().engines().setTicked(1, true);
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());

    auto *failures = control<QLabel>("lbEngineFailures");
    QVERIFY(failures->isVisible());
    // The label's text is link markup, so it is compared as the plain text it draws.
    QCOMPARE(QTextDocumentFragment::fromHtml(failures->text()).toPlainText(),
             QStringLiteral("1 engine failed"));
    // The status line has a line of its own, beside no switch.
    QVERIFY(control<QLabel>("lbStatus")->geometry().bottom() <
            control<QCheckBox>("cbShowPreview")->geometry().top());
    // A click on the label opens the engine report, which is then found by its object name among
    // the window's dialogs.
    QTest::mouseClick(failures, Qt::LeftButton, {}, failures->rect().center());
    auto *report = mainWindow().findChild<QDialog *>(QStringLiteral("frmEngineReport"));
    QVERIFY(report);
    QTRY_VERIFY(report->isVisible());
    const QString lines =
        report->findChild<QPlainTextEdit *>(QStringLiteral("reEngineReport"))->toPlainText();
    // Each engine asked gets its own line with its HTTP status, the refusing one as well as the
    // answering one.
    QVERIFY2(lines.contains(QStringLiteral("Yandex: HTTP 429")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("Google: HTTP 200")), qPrintable(lines));
    report->close();

    // With the failing engine unticked again, the next run has no failure, and the label hides.
    mainWindow().engines().setTicked(1, false);
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    QVERIFY(failures->isHidden());
}

void TestMainWindow::controlsAtStartUp_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("checked"); // -1: not a check box
    QTest::addColumn<bool>("enabled");

    // A check box row: 'checked' holds 0 or 1, and every check box is enabled at start.
    const auto check = [](const char *name, const char *caption, bool checked) {
        QTest::newRow(name) << QByteArray(name) << QString::fromLatin1(caption) << int(checked)
                            << true;
    };
    check("cbAndFlag", "ALL words", false);
    check("cbShowGood", "Show only good result", false);
    check("cbSaveResult", "Save founded pages", true);
    check("cbOpenSaved", "Open saved pages", false);
    check("cbForceHtml", "Force HTML extension save", true);
    check("cbMinPageSize", "Min page size in Kb", false);
    check("cbMaxPageSize", "Max page size in Kb", false);
    check("cbUnknownSize", "Allow unknown size", true);
    check("cbShowPreview", "Show page preview", true);
    check("cbShowLinks", "Show me links", false);

    // A row for any other kind of control: 'checked' holds -1, unused for these, and the control
    // is enabled unless the third argument says otherwise; only btnStop starts disabled.
    const auto text = [](const char *name, const char *value, bool enabled = true) {
        QTest::newRow(name) << QByteArray(name) << QString::fromLatin1(value) << -1 << enabled;
    };
    text("edSearchString", "");
    text("edWordsOk", "");
    text("edWordsBad", "");
    text("edMinPageSize", "2");
    text("edMaxPageSize", "200");
    text("btnShowMe", "Open saved files folder");
    text("btnDelete", "Delete all pages and folders");
    text("btnTest", "Count result");
    text("btnStart", "Start search");
    // Button1 is the start button on the Search tab, with the same caption as btnStart on the
    // Parameters tab.
    text("Button1", "Start search");
    text("btnStop", "Stop search", false);
    text("btnHtmExport", "htm export");
    text("btnTxtExport", "txt export");
    // lbStatus and rePreview start with placeholder texts; later tests rely on these to recognise
    // an untouched status line or an empty preview pane.
    text("lbStatus", "Status");
    text("rePreview", "Preview");
}

void TestMainWindow::controlsAtStartUp()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(int, checked);
    QFETCH(bool, enabled);

    // Found as a plain QWidget and then told apart by casts; a check box is never a QPushButton,
    // so the order of the branches does not matter, and any other kind of control fails the row.
    QWidget *widget = control<QWidget>(name.constData());
    QVERIFY2(widget, name.constData());
    QCOMPARE(widget->isEnabled(), enabled);
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QCOMPARE(box->text(), text);
        QCOMPARE(int(box->isChecked()), checked);
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(line->text(), text);
    } else if (auto *push = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(push->text(), text);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
    } else if (auto *pane = qobject_cast<QPlainTextEdit *>(widget)) {
        // The preview pane starts read-only, without wrapping and with its vertical scroll bar
        // always shown; previewOfASelectedRow shows that a rendered page switches wrapping to the
        // widget width.
        QCOMPARE(pane->toPlainText(), text);
        QVERIFY(pane->isReadOnly());
        QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    } else {
        QFAIL("unexpected kind of control");
    }
}

void TestMainWindow::menuAndLists()
{
    // Compared as exact strings; openedRunIsNamed shows that the title later grows a run's details
    // and still ends in this same text.
    QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Maldreth Korvanel v2.2"));
    QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("Korvanel"));

    auto *pages = control<QTabWidget>("pcMain");
    QVERIFY(pages);
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(0), QStringLiteral("Parameters"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Search"));
    // The Parameters tab is current at start; a search or count brings the Search tab forward,
    // which other tests check as index 1.
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tsStandart"));
    QCOMPARE(pages->widget(1)->objectName(), QStringLiteral("tsSearch"));

    // Top-level items from left to right; Settings is a command, not a menu.
    const QList<QAction *> top = mainWindow().menuBar()->actions();
    QCOMPARE(top.size(), 4);
    QCOMPARE(top.at(0)->text(), QStringLiteral("&File"));
    QCOMPARE(top.at(0)->menu()->objectName(), QStringLiteral("File1"));
    QCOMPARE(top.at(1)->objectName(), QStringLiteral("Settings1"));
    QCOMPARE(top.at(1)->text(), QStringLiteral("&Settings"));
    QVERIFY(!top.at(1)->menu());
    QCOMPARE(top.at(2)->text(), QStringLiteral("&Engines"));
    QCOMPARE(top.at(3)->text(), QStringLiteral("&Help"));
    // The File menu holds two commands, a separator and Exit, in that order.
    const QList<QAction *> file = top.at(0)->menu()->actions();
    QCOMPARE(file.size(), 4);
    QCOMPARE(file.at(0)->objectName(), QStringLiteral("Openrun1"));
    QCOMPARE(file.at(0)->text(), QStringLiteral("&Open run…"));
    QCOMPARE(file.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(file.at(1)->objectName(), QStringLiteral("Rescore1"));
    QCOMPARE(file.at(1)->text(), QStringLiteral("&Rescore"));
    // Nothing to rescore before a run.
    QVERIFY(!file.at(1)->isEnabled());
    QVERIFY(file.at(2)->isSeparator());
    QCOMPARE(file.at(3)->objectName(), QStringLiteral("Exit1"));
    QCOMPARE(file.at(3)->text(), QStringLiteral("E&xit"));
    // Three commands for a single engine, a separator, then the catalogue and the check.
    const QList<QAction *> engineCommands = top.at(2)->menu()->actions();
    QCOMPARE(engineCommands.size(), 6);
    QCOMPARE(engineCommands.at(0)->text(), QStringLiteral("&Add engine…"));
    QCOMPARE(engineCommands.at(1)->text(), QStringLiteral("&Edit engine…"));
    QCOMPARE(engineCommands.at(2)->text(), QStringLiteral("&Remove engine"));
    QVERIFY(engineCommands.at(3)->isSeparator());
    QCOMPARE(engineCommands.at(4)->objectName(), QStringLiteral("actAddFromCatalogue"));
    QCOMPARE(engineCommands.at(4)->text(), QStringLiteral("Add from &catalogue…"));
    QCOMPARE(engineCommands.at(5)->objectName(), QStringLiteral("actCheckEngines"));
    QCOMPARE(engineCommands.at(5)->text(), QStringLiteral("C&heck engines"));
    const QList<QAction *> help = top.at(3)->menu()->actions();
    QCOMPARE(help.size(), 2);
    QCOMPARE(help.at(0)->objectName(), QStringLiteral("Aboutprogramm1"));
    QCOMPARE(help.at(0)->text(), QStringLiteral("&About programm"));
    QCOMPARE(help.at(1)->objectName(), QStringLiteral("Helpindex1"));
    QCOMPARE(help.at(1)->text(), QStringLiteral("Help &index"));
    // Every item of a menu is reached by its own letter.
    for (QAction *menu : top) {
        // Each top-level entry is checked together with its items: index 0 is the entry itself,
        // which only needs a mnemonic, and each other item needs one whose letter no other item of
        // the same menu uses. Settings has no menu, so it is checked alone.
        QList<QAction *> items = menu->menu() ? menu->menu()->actions() : QList<QAction *>();
        items.prepend(menu);
        QSet<QChar> letters;
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i)->isSeparator())
                continue;
            // QKeySequence::mnemonic reads the '&' marker, so '&Open run…' gives Alt+O and 'E&xit'
            // gives Alt+X; an item without one gives an empty sequence and fails.
            const QKeySequence mnemonic = QKeySequence::mnemonic(items.at(i)->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(items.at(i)->text()));
            if (i == 0)
                continue; // the menu's own letter is among the menu bar's
            // The character right after the first '&', lowered so that '&A' and '&a' in one menu
            // count as the same letter.
            const QChar letter =
                items.at(i)->text().at(items.at(i)->text().indexOf(QLatin1Char('&')) + 1);
            QVERIFY2(!letters.contains(letter.toLower()), qPrintable(items.at(i)->text()));
            letters.insert(letter.toLower());
        }
    }

    // Both lists: whole rows, one at a time, not editable, and reached by
    // Tab. The engine list is not sorted by a header click; the results list
    // sorts by one itself, and its model keeps its own order.
    for (const char *name : {"lvEngines", "lvLinks"}) {
        auto *view = control<QTableView>(name);
        QVERIFY2(view, name);
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(view->showGrid());
        QVERIFY(!view->isSortingEnabled());
        // Only the results list's header reacts to clicks; neither view sorts by itself, since
        // sorting is done apart from the view.
        QCOMPARE(view->horizontalHeader()->sectionsClickable(), qstrcmp(name, "lvLinks") == 0);
        QCOMPARE(view->focusPolicy(), Qt::StrongFocus);
    }
    auto *engines = control<QTableView>("lvEngines");
    QCOMPARE(engines->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Engines"));
    QCOMPARE(engines->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Count"));
    // Seven built-in engine rows, each with a tick box and an icon in the name column.
    QCOMPARE(engines->model()->rowCount(), 7);
    QVERIFY(engines->model()->flags(engines->model()->index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!engines->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    auto *links = control<QTableView>("lvLinks");
    QCOMPARE(links->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Words count"));
    QCOMPARE(links->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size (Kb)"));
    QCOMPARE(links->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Link"));
    // The size column is at least 54 wide and no section of the results list can be made narrower
    // than 50, which textsFitTheirPlaces relies on for the widest values.
    QVERIFY(links->horizontalHeader()->sectionSize(1) >= 54);
    QCOMPARE(links->horizontalHeader()->minimumSectionSize(), 50);

    auto *minSize = control<QLineEdit>("edMinPageSize");
    // Page sizes take at most six characters, matching rememberedInputsAreCheckedOnRead, where a
    // stored seven-digit size is dropped and a six-digit one kept.
    QCOMPARE(minSize->maxLength(), 6);
    QCOMPARE(control<QLineEdit>("edMaxPageSize")->maxLength(), 6);
    // Right to left puts these check boxes' boxes after their captions.
    QCOMPARE(control<QCheckBox>("cbMinPageSize")->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(control<QCheckBox>("cbUnknownSize")->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(control<QProgressBar>("pgEngines")->height(), 9);
}

void TestMainWindow::inputsSurviveARestart()
{
    // The five text fields and ten switches whose state a restart must bring back unchanged.
    const QStringList texts{QStringLiteral("edSearchString"), QStringLiteral("edWordsOk"),
                            QStringLiteral("edWordsBad"), QStringLiteral("edMinPageSize"),
                            QStringLiteral("edMaxPageSize")};
    const QStringList switches{QStringLiteral("cbAndFlag"),     QStringLiteral("cbShowGood"),
                               QStringLiteral("cbSaveResult"),  QStringLiteral("cbOpenSaved"),
                               QStringLiteral("cbForceHtml"),   QStringLiteral("cbMinPageSize"),
                               QStringLiteral("cbMaxPageSize"), QStringLiteral("cbUnknownSize"),
                               QStringLiteral("cbShowPreview"), QStringLiteral("cbShowLinks")};
    // Every switch the other way round from its start, and texts with the
    // characters an ini file quotes.
    QMap<QString, bool> flipped;
    // Each switch is turned away from where it started and the wanted state kept, so a restart
    // that only showed the defaults would fail every one.
    for (const QString &name : switches) {
        auto *box = control<QCheckBox>(name.toLatin1().constData());
        flipped.insert(name, !box->isChecked());
        box->setChecked(!box->isChecked());
    }
    // Texts an ini file could misread: quotes, comma, semicolon, brackets, an equals sign and a
    // non-ASCII letter; a value starting with '#'; and an empty string where the default is '200'.
    const QMap<QString, QString> typed{{texts.at(0), QStringLiteral("cats, \"dogs\"; [x] = ü")},
                                       {texts.at(1), QStringLiteral("bowl,dog")},
                                       {texts.at(2), QStringLiteral("#comment")},
                                       {texts.at(3), QStringLiteral("7")},
                                       {texts.at(4), QStringLiteral("")}};
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        control<QLineEdit>(it.key().toLatin1().constData())->setText(it.value());
    EngineTableModel &engines = mainWindow().engines();
    QList<bool> ticks;
    // Odd rows ticked and even rows not, recorded row by row, so every row's tick is checked after
    // the restart.
    for (int row = 0; row < engines.rowCountAll(); ++row) {
        engines.setTicked(row, row % 2 == 1);
        ticks.append(row % 2 == 1);
    }
    // Counts on the first and last rows only; row 1 keeps its default '10', which must also come
    // back.
    engines.setResultCount(0, "42");
    engines.setResultCount(6, "7");
    mainWindow().resize(900, 560);
    // A resize can take effect later, so the size is awaited before anything is measured.
    QTRY_COMPARE(mainWindow().size(), QSize(900, 560));
    auto *splitter = control<QSplitter>("Splitter1");
    // The splitter is on the Search tab and only has real sizes once that tab is shown.
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    QTRY_VERIFY(splitter->isVisible());
    // 500 for the first pane and the rest of the width, less the handle, for the second, so the
    // two sizes fill the splitter exactly.
    splitter->setSizes({500, splitter->width() - 500 - splitter->handleWidth()});
    // Read back after setting, so the comparison is with what the splitter actually took, not with
    // what was asked.
    const QList<int> split = splitter->sizes();
    // Closed and shut down like a user quitting, then started again on the same settings file,
    // which is only removed by the next init.
    mainWindow().close();
    program.shutDown();

    program.startUp();
    mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow()));
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QCOMPARE(control<QLineEdit>(it.key().toLatin1().constData())->text(), it.value());
    for (auto it = flipped.cbegin(); it != flipped.cend(); ++it)
        QCOMPARE(control<QCheckBox>(it.key().toLatin1().constData())->isChecked(), it.value());
    // The preview switch follows "Save founded pages" as a click would.
    QCOMPARE(control<QCheckBox>("cbShowPreview")->isEnabled(),
             control<QCheckBox>("cbSaveResult")->isChecked());
    // The window is a new one, and so is its engine list.
    QCOMPARE(mainWindow().engines().rowCountAll(), int(ticks.size()));
    for (int row = 0; row < mainWindow().engines().rowCountAll(); ++row)
        QCOMPARE(mainWindow().engines().engine(row).ticked, ticks.at(row));
    QCOMPARE(mainWindow().engines().engine(0).resultCount, QByteArray("42"));
    QCOMPARE(mainWindow().engines().engine(6).resultCount, QByteArray("7"));
    QCOMPARE(mainWindow().engines().engine(1).resultCount, QByteArray("10"));
    // The window's size and the splitter's sizes come back as they were before the restart.
    QCOMPARE(mainWindow().size(), QSize(900, 560));
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    QTRY_VERIFY(control<QSplitter>("Splitter1")->isVisible());
    QCOMPARE(control<QSplitter>("Splitter1")->sizes(), split);
}

void TestMainWindow::rememberedInputsAreCheckedOnRead_data()
{
    // Values put straight into the store, as another program or a damaged
    // file could leave them, under the window's group.
    using Values = QList<QPair<QString, QVariant>>;
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("minSize");
    QTest::addColumn<bool>("showGood");
    QTest::addColumn<QList<bool>>("ticks");
    QTest::addColumn<QList<QByteArray>>("counts");

    // The defaults for the seven built-in rows, which rows without a usable stored entry keep:
    // their built-in ticks and a count of '10' each.
    const QList<bool> builtInTicks{true, true, false, false, false, false, true};
    const QList<QByteArray> builtInCounts(7, QByteArray("10"));
    // Stored in the QSettings array layout: a 'size' key and one group per index starting at 1,
    // each with name, ticked and count.
    const auto engine = [](int i, const char *name, const char *ticked, const char *count) {
        const QString at = QStringLiteral("Engines/%1/").arg(i);
        return Values{{at + QStringLiteral("name"), QString::fromLatin1(name)},
                      {at + QStringLiteral("ticked"), QString::fromLatin1(ticked)},
                      {at + QStringLiteral("count"), QString::fromLatin1(count)}};
    };

    // Found by name: an order of its own, an engine no longer there, and
    // Google named twice tick the rows they name and no other.
    Values byName{{QStringLiteral("Engines/size"), QStringLiteral("5")}};
    // Traced against the expected row: the entry naming row 6 leaves it unticked with count 30;
    // row 2's entry ticks it with 20; of the two entries naming row 0 the first wins, unticked
    // with 11; the unknown name changes nothing; rows 1, 3, 4 and 5 keep their defaults.
    byName += engine(1, "Rambler", "0", "30");
    byName += engine(2, "Gone engine", "1", "50");
    byName += engine(3, "Yahoo", "1", "20");
    byName += engine(4, "Google", "0", "11");
    byName += engine(5, "Google", "1", "12");
    QTest::newRow("engines by name") << byName << QString() << QStringLiteral("2") << false
                                     << QList<bool>{false, true, true, false, false, false, false}
                                     << QList<QByteArray>{"11", "10", "20", "10", "10", "10", "30"};

    // Counts the count editor would not keep, ticks that are no switch, and
    // a size that cannot take the list: the ticks that read still count.
    Values badEngines{{QStringLiteral("Engines/size"), QStringLiteral("999999999")}};
    // A size of 999999999 does not reject the lot: each entry is read on its own. A tick of '1'
    // ticks rows 2 and 3, but no count here is kept: 'abc' and '0x10' are refused, so is 100000,
    // and 'yes' is no tick, so row 1 keeps its default; the unnamed entry is ignored.
    badEngines += engine(1, "Google", "1", "abc");
    badEngines += engine(2, "Yandex", "yes", "20");
    badEngines += engine(3, "Yahoo", "1", "100000");
    badEngines += engine(4, "WiseNut", "1", "0x10");
    badEngines += engine(5, "", "1", "20");
    QTest::newRow("bad engine values")
        << badEngines << QString() << QStringLiteral("2") << false
        << QList<bool>{true, true, true, true, false, false, true} << builtInCounts;

    // Texts and switches that do not pass are dropped one by one: a search string of 40000
    // characters, a seven-digit size, a value stored as bytes instead of text, and the switch
    // values 'yes' and '2'; each field keeps its default.
    QTest::newRow("bad texts and switches")
        << Values{{QStringLiteral("Texts/edSearchString"), QString(40000, QLatin1Char('x'))},
                  {QStringLiteral("Texts/edMinPageSize"), QStringLiteral("1234567")},
                  {QStringLiteral("Texts/edWordsOk"), QByteArray("raw bytes")},
                  {QStringLiteral("Switches/cbShowGood"), QStringLiteral("yes")},
                  {QStringLiteral("Switches/cbAndFlag"), QStringLiteral("2")}}
        << QString() << QStringLiteral("2") << false << builtInTicks << builtInCounts;

    // The same fields with acceptable values are taken: 'cats', a six-digit size and '1' for a
    // switch.
    QTest::newRow("good texts and switches")
        << Values{{QStringLiteral("Texts/edSearchString"), QStringLiteral("cats")},
                  {QStringLiteral("Texts/edMinPageSize"), QStringLiteral("123456")},
                  {QStringLiteral("Switches/cbShowGood"), QStringLiteral("1")}}
        << QStringLiteral("cats") << QStringLiteral("123456") << true << builtInTicks
        << builtInCounts;

    // Saved forms that do not read leave the window at its own size.
    QTest::newRow("bad geometry and splitter")
        << Values{{QStringLiteral("Geometry"),
                   QString::fromLatin1(QByteArray("\x01\xd9\xd0\xcb garbage").toBase64())},
                  {QStringLiteral("Splitter"), QStringLiteral("!not base64!")},
                  {QStringLiteral("Texts/edSearchString"), QStringLiteral("dogs")}}
        << QStringLiteral("dogs") << QStringLiteral("2") << false << builtInTicks << builtInCounts;
    // A megabyte of geometry data is refused on its size alone, and the window keeps the size it
    // starts with.
    QTest::newRow("geometry past its bound")
        << Values{{QStringLiteral("Geometry"),
                   QString::fromLatin1(QByteArray(1024 * 1024, '\x01').toBase64())}}
        << QString() << QStringLiteral("2") << false << builtInTicks << builtInCounts;
}

void TestMainWindow::rememberedInputsAreCheckedOnRead()
{
    using Values = QList<QPair<QString, QVariant>>;
    QFETCH(Values, stored);
    QFETCH(QString, search);
    QFETCH(QString, minSize);
    QFETCH(bool, showGood);
    QFETCH(QList<bool>, ticks);
    QFETCH(QList<QByteArray>, counts);

    // The size and split of a window started on defaults; every row expects these back, since no
    // row stores a usable geometry or splitter state.
    const QSize startSize = mainWindow().size();
    const QList<int> startSplit = control<QSplitter>("Splitter1")->sizes();
    mainWindow().close();
    program.shutDown();
    {
        // Written directly in ini format inside a block, so the QSettings object is destroyed, and
        // its changes written to the file, before startUp reads it.
        QSettings store(SettingsStore::filePath(), QSettings::IniFormat);
        // The window's group is emptied first, so only the row's values are stored there and
        // nothing the shut-down window wrote.
        store.remove(QStringLiteral("Maldreth Korvanel/Window"));
        store.beginGroup(QStringLiteral("Maldreth Korvanel/Window"));
        for (const auto &[name, value] : stored)
            store.setValue(name, value);
    }

    program.startUp();
    mainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow()));
    // Bad values are dropped quietly, without a message box.
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    QCOMPARE(control<QLineEdit>("edSearchString")->text(), search);
    // No row stores a usable required-words text, so that field stays empty in every row.
    QCOMPARE(control<QLineEdit>("edWordsOk")->text(), QString());
    QCOMPARE(control<QLineEdit>("edMinPageSize")->text(), minSize);
    QCOMPARE(control<QCheckBox>("cbShowGood")->isChecked(), showGood);
    QVERIFY(!control<QCheckBox>("cbAndFlag")->isChecked());
    EngineTableModel &engines = mainWindow().engines();
    // Stored entries cannot add or remove rows: the list keeps its seven built-in engines whatever
    // the size key says.
    QCOMPARE(engines.rowCountAll(), ticks.size());
    for (int row = 0; row < ticks.size(); ++row) {
        QCOMPARE(engines.engine(row).ticked, ticks.at(row));
        QCOMPARE(engines.engine(row).resultCount, counts.at(row));
    }
    QCOMPARE(mainWindow().size(), startSize);
    QCOMPARE(control<QSplitter>("Splitter1")->sizes(), startSplit);
}

void TestMainWindow::layoutFollowsTheWidth()
{
    auto *pages = control<QTabWidget>("pcMain");
    auto *engines = control<QTableView>("lvEngines");
    auto *search = control<QLineEdit>("edSearchString");
    auto *bar = control<QProgressBar>("pgEngines");
    auto *links = control<QTableView>("lvLinks");
    auto *lastButton = control<QPushButton>("btnTxtExport");
    QWidget *searchPage = pages->widget(1);

    // The outer size, frame included, stops at 700 x 400.
    mainWindow().resize(100, 100);
    // Asked for 100 by 100, the window stops at its minimum outer size of 700 by 400, frame
    // included.
    QTRY_COMPARE(mainWindow().frameGeometry().size(), QSize(700, 400));
    pages->setCurrentIndex(1);
    QTRY_VERIFY(links->isVisible());
    // At the minimum the results list is 362 wide and the engine column 185; the later widths are
    // measured against these.
    QCOMPARE(links->width(), 362);
    const int engineColumn = engines->parentWidget()->width();
    QCOMPARE(engineColumn, 185);
    const int engineNames = engines->horizontalHeader()->sectionSize(0);
    const int searchWidth = search->width();
    const int barWidth = bar->width();
    const int previewWidth = control<QPlainTextEdit>("rePreview")->width();
    // The gap between the last export button and the page's right edge, which must stay the same
    // as the window widens.
    const int rightGap = searchPage->width() - lastButton->geometry().right();

    // Measured before the resize: the width the window gains, all of which the layouts must hand
    // out.
    const int wider = 1000 - mainWindow().width();
    mainWindow().resize(1000, 600);
    QTRY_COMPARE(mainWindow().width(), 1000);
    // The engine progress bar takes the whole gain.
    QTRY_COMPARE(bar->width(), barWidth + wider);
    QCOMPARE(searchPage->width() - lastButton->geometry().right(), rightGap);
    // The list and the preview share the new width.
    const int previewWider = control<QPlainTextEdit>("rePreview")->width() - previewWidth;
    const int listWider = links->width() - 362;
    // The list and the preview split the gain with nothing lost, and each gets more than a quarter
    // of it.
    QCOMPARE(previewWider + listWider, wider);
    QVERIFY2(listWider > wider / 4 && previewWider > wider / 4,
             qPrintable(QStringLiteral("list +%1, preview +%2").arg(listWider).arg(previewWider)));
    pages->setCurrentIndex(0);
    // The search fields take most of it, the engines' names the rest.
    const int engineWider = engines->parentWidget()->width() - engineColumn;
    // On the Parameters tab the search fields and the engine column share the gain, the fields
    // getting more, and the engines' name section takes the whole of the column's share.
    QTRY_COMPARE(search->width() + engineWider, searchWidth + wider);
    QVERIFY(engineWider > 0);
    QVERIFY(search->width() - searchWidth > engineWider);
    QCOMPARE(engines->horizontalHeader()->sectionSize(0), engineNames + engineWider);
}

void TestMainWindow::searchRunThroughTheWindow()
{
    TestHttpServer server;
    const QByteArray page1 = pageLink("/page1");
    const QByteArray page2 = pageLink("/page2");
    serveTwoPages(server);
    // Confirmed in the dialog, used by the next run without a restart.
    whenModal([](QWidget *dialog) {
        control<QLineEdit>("edUserAget")->setText(QStringLiteral("Tester 2"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    control<QAction>("Settings1")->trigger();

    control<QLineEdit>("edSearchString")->setText(QStringLiteral("cats"));
    control<QLineEdit>("edWordsOk")->setText(QStringLiteral("cats"));
    // Clicked on the Parameters tab; the run itself brings the Search tab forward, as checked
    // below.
    QTest::mouseClick(control<QPushButton>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());

    QCOMPARE(control<QTabWidget>("pcMain")->currentIndex(), 1);
    // The first request is the engine's query, made through the proxy, so its target is the whole
    // URL rather than a path.
    const QList<TestHttpServer::Request> requests = server.requests();
    QVERIFY(!requests.isEmpty());
    // The engine's query URL, whichever way its escapes travel.
    QCOMPARE(QUrl::fromPercentEncoding(requests.first().target),
             QStringLiteral("http://www.google.com/search?q=cats&num=10"));
    // The agent typed in the dialog is used by this run without a restart.
    QCOMPARE(requests.first().header("User-Agent"), QByteArray("Tester 2"));

    const ResultsModel &results = mainWindow().results();
    QCOMPARE(results.rowCount(), 2);
    // page1 holds 'cats' twice and page2 not at all, so the value-ordered list has page1 with
    // caption 2 first and page2 with 0 second.
    QCOMPARE(results.rowAt(0).link, page1);
    QCOMPARE(results.rowAt(0).caption, QByteArray("2"));
    QCOMPARE(results.rowAt(1).link, page2);
    QCOMPARE(results.rowAt(1).caption, QByteArray("0"));
    QCOMPARE(results.caption(0), QByteArray("Word count"));
    const QString saved = results.rowAt(0).savedPath;
    // With a fresh root the first run saves into folder 1, and the saved page lies inside it.
    QVERIFY(saved.startsWith(m_dir.filePath(QStringLiteral("found/1"))));
    QVERIFY(QFile::exists(saved));
    QCOMPARE(mainWindow().runState().SaveDir, m_dir.filePath(QStringLiteral("found/1")));

    auto *engines = control<QProgressBar>("pgEngines");
    QCOMPARE(engines->value(), engines->maximum());
    // The engine bar's range is the seven rows of the list, not the one ticked row, and it ends
    // full.
    QCOMPARE(engines->maximum(), 7);
    QCOMPARE(control<QPushButton>("btnStop")->isEnabled(), false);
    QCOMPARE(control<QPushButton>("btnStart")->isEnabled(), true);
    QVERIFY(control<QLabel>("lbStatus")->text() != QStringLiteral("Status"));
}

void TestMainWindow::reopenAndRescoreARun()
{
    TestHttpServer server;
    const QByteArray page1 = pageLink("/page1");
    const QByteArray page2 = pageLink("/page2");
    serveTwoPages(server);
    auto *wordsOk = control<QLineEdit>("edWordsOk");
    wordsOk->setText(QStringLiteral("cats"));
    QTest::mouseClick(control<QPushButton>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    ResultsModel &results = mainWindow().results();
    // The rows in the list's own order, kept to compare with the reopened run later.
    const QList<ResultRow> ran = results.rowsInOrder();
    QCOMPARE(ran.size(), 2);
    // Requests so far; a rescore works from the saved pages, so this count must not grow.
    const int requests = server.requestCount();

    // Other words, the same pages: no request, new values and marks.
    QVERIFY(control<QAction>("Rescore1")->isEnabled());
    wordsOk->setText(QStringLiteral("dog"));
    control<QAction>("Rescore1")->trigger();
    QTRY_VERIFY(!mainWindow().isRunning());
    QCOMPARE(server.requestCount(), requests);
    QCOMPARE(results.rowCount(), 2);
    // page2 holds 'dogs', which contains 'dog', so it scores 1 and moves to the top with a yellow
    // mark; page1 drops to 0 with a red one.
    QCOMPARE(results.rowAt(0).link, page2);
    QCOMPARE(results.rowAt(0).caption, QByteArray("1"));
    QCOMPARE(results.rowAt(0).status, int(ResultRow::Yellow));
    QCOMPARE(results.rowAt(1).caption, QByteArray("0"));
    QCOMPARE(results.rowAt(1).status, int(ResultRow::Red));

    // Reopened, the list is the run's again, and its words are back.
    wordsOk->clear();
    // The required words are cleared first, so their coming back shows the run's own words were
    // restored from it.
    openRunFolder(mainWindow().runState().SaveDir);
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    QCOMPARE(wordsOk->text(), QStringLiteral("cats"));
    const QList<ResultRow> reopened = results.rowsInOrder();
    // Reopening gives back the rows the run itself left, not the rescored ones: every compared
    // field equals the first run's.
    QCOMPARE(reopened.size(), ran.size());
    for (qsizetype i = 0; i < ran.size(); ++i) {
        QCOMPARE(reopened.at(i).link, ran.at(i).link);
        QCOMPARE(reopened.at(i).caption, ran.at(i).caption);
        QCOMPARE(reopened.at(i).value, ran.at(i).value);
        QCOMPARE(reopened.at(i).status, ran.at(i).status);
        QCOMPARE(reopened.at(i).size, ran.at(i).size);
        QCOMPARE(reopened.at(i).savedPath, ran.at(i).savedPath);
    }
    QCOMPARE(results.caption(0), QByteArray("Word count"));
    QCOMPARE(control<QTabWidget>("pcMain")->currentIndex(), 1);

    // Preview, opening and export work on the reopened rows.
    control<QTableView>("lvLinks")->selectRow(0);
    // Selecting the top row previews its saved page as text.
    QTRY_COMPARE(control<QPlainTextEdit>("rePreview")->toPlainText(),
                 QStringLiteral("cats and cats"));
    control<QCheckBox>("cbOpenSaved")->setChecked(true);
    // With 'Open saved pages' ticked the double-click opens the reopened row's saved file, not its
    // web link.
    mainWindow().lvLinksDblClick();
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().url, QUrl::fromLocalFile(ran.first().savedPath));
    const QString exported = m_dir.filePath(QStringLiteral("reopened.txt"));
    FileDialog::setNextFileName(exported);
    QTest::mouseClick(control<QPushButton>("btnTxtExport"), Qt::LeftButton);
    QFile text(exported);
    QVERIFY(text.open(QIODevice::ReadOnly));
    // The export writes the links in the list's own order, each ended by CR LF.
    QCOMPARE(text.readAll(), page1 + "\r\n" + page2 + "\r\n");
}

// The window's rescore is a command: the window is locked, the scan bar
// shows how far it has come, and Stop ends it with the list as it was.
void TestMainWindow::rescoreHoldsTheWindowAndStops()
{
    TestHttpServer server;
    const QByteArray page2 = pageLink("/page2");
    serveTwoPages(server);
    auto *wordsOk = control<QLineEdit>("edWordsOk");
    wordsOk->setText(QStringLiteral("cats"));
    QTest::mouseClick(control<QPushButton>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    ResultsModel &results = mainWindow().results();
    const QList<ResultRow> ran = results.rowsInOrder();
    QCOMPARE(ran.size(), 2);
    const QString summary = control<QLabel>("lbStatus")->text();
    auto *scan = control<QProgressBar>("pgScan");
    // A range and position the rescore does not produce, so the final 2 of 2 shows the rescore set
    // the bar itself.
    mainWindow().setProgressRange(RunHost::Bar::Scan, 7);
    mainWindow().setProgressPosition(RunHost::Bar::Scan, 3);

    wordsOk->setText(QStringLiteral("dog"));
    // First stopped at once, then left to finish; both pass through the same locked state.
    for (const bool stopped : {true, false}) {
        // trigger returns while the rescore is still running, which lets the checks below see the
        // locked window and lets Stop be clicked mid-way.
        control<QAction>("Rescore1")->trigger();
        QVERIFY(mainWindow().isRunning());
        QVERIFY(control<QPushButton>("btnStop")->isEnabled());
        for (const char *name : {"btnStart", "Button1", "btnTest", "edWordsOk"})
            QVERIFY2(!control<QWidget>(name)->isEnabled(), name);
        for (const char *name : {"Openrun1", "Rescore1"})
            QVERIFY2(!control<QAction>(name)->isEnabled(), name);
        if (stopped)
            QTest::mouseClick(control<QPushButton>("btnStop"), Qt::LeftButton);
        QTRY_VERIFY(!mainWindow().isRunning());
        QVERIFY(control<QPushButton>("btnStart")->isEnabled());
        QVERIFY(!control<QPushButton>("btnStop")->isEnabled());
        QVERIFY(control<QAction>("Rescore1")->isEnabled());
        // The status line keeps the search summary in both cases; a rescore reports elsewhere.
        QCOMPARE(control<QLabel>("lbStatus")->text(), summary);
        if (stopped) {
            // A stopped rescore leaves every row, in order, as the search left it.
            QCOMPARE(results.rowCount(), ran.size());
            for (int i = 0; i < results.rowCount(); ++i) {
                QCOMPARE(results.rowAt(i).link, ran.at(i).link);
                QCOMPARE(results.rowAt(i).caption, ran.at(i).caption);
            }
        }
    }
    // After the finished rescore the scan bar shows both pages done, and page2 leads with 1.
    QCOMPARE(scan->maximum(), 2);
    QCOMPARE(scan->value(), 2);
    QCOMPARE(results.rowAt(0).link, page2);
    QCOMPARE(results.rowAt(0).caption, QByteArray("1"));
}

// Names and links of a manifest are shown as the text they are, and no
// longer than a line: markup is not drawn, a name of a megabyte is cut.
void TestMainWindow::manifestTextsShowAsText()
{
    const QString folder = m_dir.filePath(QStringLiteral("marked-up"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    // Tag markup used as an engine name; if the status line drew it as rich text, reading it back
    // would lose the tags.
    const QByteArray markup("<font color=red size=6>HACKED</font>");
    RunManifest manifest;
    manifest.state = RunManifest::State::Done;
    // Three report entries, each with a host-not-found error: the markup name and two names of a
    // megabyte each.
    for (const QByteArray &name :
         {markup, QByteArray(1024 * 1024, 'N'), QByteArray(1024 * 1024, 'M')}) {
        EngineReportEntry entry;
        entry.engine = name;
        // Each URL carries only the first 64 bytes of its name.
        entry.url = "http://engine.example/?q=" + name.left(64);
        entry.error = HttpError::HostNotFound;
        manifest.engines.append(entry);
    }
    ResultRow row;
    // One row whose link holds markup followed by half a megabyte of 'x', with a markup reason.
    row.link = "http://a.example/<b>bold</b>/" + QByteArray(512 * 1024, 'x');
    row.reason = "<i>why</i>";
    manifest.rows.append(row);
    {
        QFile file(folder + QStringLiteral("/run.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(manifestJson(manifest));
    }

    openRunFolder(folder);
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    auto *status = control<QLabel>("lbStatus");
    // Read as the label renders it; the line must start with the summary and then the markup name
    // verbatim, which only holds when the tags are shown as text.
    const QString line = shownText(status->text(), status->textFormat());
    QVERIFY2(line.startsWith(QStringLiteral("3 engines asked: 0 answered, 0 links; ") +
                             QString::fromUtf8(markup) + QStringLiteral(": ")),
             qPrintable(line.left(200)));
    // The megabyte names are cut: the line stays under 4000 characters yet still shows part of a
    // long name.
    QVERIFY2(line.size() < 4000, qPrintable(QString::number(line.size())));
    QVERIFY(line.contains(QStringLiteral("NNNN")));
    const QString tip = shownToolTip(status->toolTip());
    QCOMPARE(tip, line);
    // The raw tooltip may be escaped markup, several times longer than what it shows, so it is
    // bounded at four times the line's limit.
    QVERIFY(status->toolTip().size() < 4 * 4000);

    // The row's tooltip, as hovering it shows it.
    auto *links = control<QTableView>("lvLinks");
    const QPoint at =
        links->visualRect(mainWindow().results().index(0, ResultsModel::LinkColumn)).center();
    // A tooltip event at the centre of the row's link cell, sent to the viewport as hovering sends
    // it.
    QHelpEvent hover(QEvent::ToolTip, at, links->viewport()->mapToGlobal(at));
    QApplication::sendEvent(links->viewport(), &hover);
    QTRY_VERIFY(visibleToolTip());
    const QString rowTip = shownToolTip(visibleToolTip()->text());
    // Hidden so this tooltip does not linger into the checks of later tests.
    QToolTip::hideText();
    QVERIFY2(rowTip.startsWith(QStringLiteral("http://a.example/<b>bold</b>/xxx")),
             qPrintable(rowTip.left(200)));
    // The link comes first and the reason last on a line of its own, both with their tags intact,
    // the whole under 4000 characters.
    QVERIFY2(rowTip.endsWith(QStringLiteral("\n<i>why</i>")), qPrintable(rowTip.right(200)));
    QVERIFY2(rowTip.size() < 4000, qPrintable(QString::number(rowTip.size())));
}

void TestMainWindow::damagedRunIsNamed_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("problem");
    // An empty manifest stands for no file at all: damagedRunIsNamed writes nothing for it.
    QTest::newRow("no manifest") << QByteArray() << QStringLiteral("no such file");
    QTest::newRow("not JSON") << QByteArray("{")
                              << QStringLiteral("not JSON: unterminated object at byte 1");
    // A saved name that climbs out of the run folder is refused, with the row counted from 1.
    QTest::newRow("escaping name")
        << QByteArray(R"({"format": "korvanel-run", "version": 1,
                          "rows": [{"link": "x", "savedName": "../x"}]})")
        << QStringLiteral("row 1: the saved name \"../x\" is not a file of the run folder");
}

void TestMainWindow::damagedRunIsNamed()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, problem);
    const QString folder = m_dir.filePath(QStringLiteral("damaged"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    // Only a non-empty manifest is written, so the first row's folder has no run.json at all.
    if (!manifest.isEmpty()) {
        QFile file(folder + QStringLiteral("/run.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(manifest);
    }
    ResultRow row;
    row.link = "http://example.test/kept";
    // A row already in the list, which a failed open must leave in place.
    mainWindow().results().addRow(row);

    openRunFolder(folder);
    // Exactly one message, naming the manifest's path with native separators and the problem from
    // the data row.
    QCOMPARE(MessageBox::recordedTexts(),
             QStringList{QStringLiteral("Cannot open the run %1: %2")
                             .arg(QDir::toNativeSeparators(folder + QStringLiteral("/run.json")),
                                  problem)});
    QCOMPARE(mainWindow().results().rowCount(), 1);
    QCOMPARE(mainWindow().results().rowAt(0).link, row.link);
    // Opening only reads: the folder holds exactly what the test put there.
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             manifest.isEmpty() ? QStringList() : QStringList{QStringLiteral("run.json")});
    // A failed open leaves nothing to rescore.
    QVERIFY(!control<QAction>("Rescore1")->isEnabled());
}

void TestMainWindow::runListShowsDateAndSearchString()
{
    const QString root = m_dir.filePath(QStringLiteral("found"));
    // The root is emptied so that only this test's runs are listed.
    QDir(root).removeRecursively();
    const QDateTime march(QDate(2026, 3, 1), QTime(10, 5), Qt::UTC);
    // Written out of order by both number and date, so the list's order has to come from the start
    // times.
    writeRun(3, march, "older", {"http://a.example/"});
    writeRun(5, march.addMonths(2), "newest <b>run</b>", {"http://b.example/"});
    const QString middle = writeRun(4, march.addMonths(1), "middle", {"http://c.example/"});
    // Rows past a megabyte: the heading is found without reading them.
    QList<QByteArray> many;
    // 4000 rows of over 300 bytes each make run 2's manifest larger than a megabyte; its heading
    // still shows with its date and search string.
    for (int i = 0; i < 4000; ++i)
        many.append("http://many.example/" + QByteArray(300, 'x') + QByteArray::number(i));
    writeRun(2, march.addMonths(-1), "many", many);
    QVERIFY(QFileInfo(root + QStringLiteral("/2/run.json")).size() > 1024 * 1024);
    // Listed by their numbers alone, after the runs that tell their dates.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/7")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/8")));
    {
        QFile broken(root + QStringLiteral("/8/run.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{");
    }
    // No run folders.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/007")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/old")));
    {
        QFile file(root + QStringLiteral("/9"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    control<QAction>("Openrun1")->trigger();
    QDialog *list = runList();
    QVERIFY(list);
    auto *runs = list->findChild<QTreeWidget *>(QStringLiteral("lvRuns"));
    QVERIFY(runs);
    // Start times are shown in local time to the minute, so the expectation converts them the same
    // way.
    const auto local = [](const QDateTime &time) {
        return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    // Newest first by start time; folders without a readable manifest follow, higher number first,
    // with no date. '007', 'old' and the plain file '9' are absent.
    const QList<QStringList> expected{
        {local(march.addMonths(2)), QStringLiteral("newest <b>run</b>"), QStringLiteral("5")},
        {local(march.addMonths(1)), QStringLiteral("middle"), QStringLiteral("4")},
        {local(march), QStringLiteral("older"), QStringLiteral("3")},
        {local(march.addMonths(-1)), QStringLiteral("many"), QStringLiteral("2")},
        {QString(), QStringLiteral("(no readable manifest)"), QStringLiteral("8")},
        {QString(), QStringLiteral("(no readable manifest)"), QStringLiteral("7")}};
    QCOMPARE(runs->topLevelItemCount(), expected.size());
    for (int row = 0; row < expected.size(); ++row) {
        const QTreeWidgetItem *item = runs->topLevelItem(row);
        QCOMPARE((QStringList{item->text(0), item->text(1), item->text(2)}), expected.at(row));
    }
    // The newest is picked; Enter opens the one the user moves to.
    QCOMPARE(runs->currentItem(), runs->topLevelItem(0));
    QTest::keyClick(runs, Qt::Key_Down);
    QTest::keyClick(runs, Qt::Key_Return);
    QVERIFY(!runList());
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    // Down moved to the second item, run 4, so its single row and search string are loaded, and
    // the title shows its folder.
    QCOMPARE(mainWindow().results().rowCount(), 1);
    QCOMPARE(mainWindow().results().rowAt(0).link, QByteArray("http://c.example/"));
    QCOMPARE(control<QLineEdit>("edSearchString")->text(), QStringLiteral("middle"));
    QVERIFY(mainWindow().windowTitle().contains(QDir::toNativeSeparators(middle)));

    // Cancel opens nothing; a double-click opens as Enter does.
    control<QAction>("Openrun1")->trigger();
    QTest::keyClick(runList(), Qt::Key_Escape);
    QVERIFY(!runList());
    QCOMPARE(mainWindow().results().rowAt(0).link, QByteArray("http://c.example/"));
    control<QAction>("Openrun1")->trigger();
    runs = runList()->findChild<QTreeWidget *>(QStringLiteral("lvRuns"));
    // The third item is run 3; a click and then a double-click on it open it and close the list.
    const QPoint at = runs->visualItemRect(runs->topLevelItem(2)).center();
    QTest::mouseClick(runs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(runs->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!runList());
    QCOMPARE(mainWindow().results().rowAt(0).link, QByteArray("http://a.example/"));

    // A root without runs says so, and still offers the folder picker.
    QDir(root).removeRecursively();
    control<QAction>("Openrun1")->trigger();
    QVERIFY(runList());
    // With no runs the list is empty and its Open button disabled, leaving the folder picker and
    // Escape.
    QCOMPARE(runList()->findChild<QTreeWidget *>(QStringLiteral("lvRuns"))->topLevelItemCount(), 0);
    QVERIFY(!runList()->findChild<QPushButton *>(QStringLiteral("btnOpenRun"))->isEnabled());
    QTest::keyClick(runList(), Qt::Key_Escape);
}

void TestMainWindow::openedRunIsNamed()
{
    const QDateTime started(QDate(2026, 6, 2), QTime(8, 30), Qt::UTC);
    // The expected date is the start time in local time, in the format the list uses.
    const QString date = started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString folder = writeRun(12, started, "bowl of cats", {"http://cats.example/"});
    const QString shown = QDir::toNativeSeparators(folder);

    // Before a run is shown, the root is opened, as always.
    QTest::mouseClick(control<QPushButton>("btnShowMe"), Qt::LeftButton);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.last().url, QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("found"))));

    openRunFolder(folder);
    QVERIFY(MessageBox::recordedTexts().isEmpty());
    // The title names the run by its folder, local start time and quoted search string, and still
    // ends in the program's own title.
    const QString title = mainWindow().windowTitle();
    for (const QString &part : {shown, date, QStringLiteral("\"bowl of cats\"")})
        QVERIFY2(title.contains(part), qPrintable(title));
    QVERIFY2(title.endsWith(QStringLiteral("Maldreth Korvanel v2.2")), qPrintable(title));
    const QString status = control<QLabel>("lbStatus")->text();
    // A manifest without engine entries gives a summary that begins by saying no engine was asked,
    // followed by the same three details.
    QVERIFY2(status.startsWith(QStringLiteral("No engine asked")), qPrintable(status));
    for (const QString &part : {shown, date, QStringLiteral("\"bowl of cats\"")})
        QVERIFY2(status.contains(part), qPrintable(status));

    // Open saved files folder opens the shown run's folder, and the root
    // again once the run is deleted.
    QTest::mouseClick(control<QPushButton>("btnShowMe"), Qt::LeftButton);
    QCOMPARE(m_opened.size(), 2);
    // Explore, on the shown run's folder rather than the root.
    QCOMPARE(m_opened.last().verb, Desktop::Verb::Explore);
    QCOMPARE(m_opened.last().url, QUrl::fromLocalFile(folder));
    // Once the folder is gone the button falls back to the root.
    QVERIFY(QDir(folder).removeRecursively());
    QTest::mouseClick(control<QPushButton>("btnShowMe"), Qt::LeftButton);
    QCOMPARE(m_opened.last().url, QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("found"))));

    // A search shows a run of its own: its folder, and the title is the
    // program's again.
    TestHttpServer server;
    serveTwoPages(server);
    QTest::mouseClick(control<QPushButton>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    // A new search drops the opened run's details from the title.
    QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Maldreth Korvanel v2.2"));
    QTest::mouseClick(control<QPushButton>("btnShowMe"), Qt::LeftButton);
    QCOMPARE(m_opened.last().url, QUrl::fromLocalFile(mainWindow().runState().SaveDir));
    // The search saved into a new folder of its own, not the opened run's.
    QVERIFY(mainWindow().runState().SaveDir != folder);
}

void TestMainWindow::rescoreEndsWithALine_data()
{
    QTest::addColumn<QString>("wordsOk");
    QTest::addColumn<QString>("wordsBad");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("line");
    // Required words are split at commas, trimmed and empty ones dropped: 'bowl, dog,' lists
    // 'bowl' and 'dog'.
    QTest::newRow("required words") << QStringLiteral("bowl, dog,") << QString() << false
                                    << QStringLiteral("rescored 2 pages with 'bowl', 'dog'");
    QTest::newRow("both lists") << QStringLiteral("cats") << QStringLiteral("x,y") << false
                                << QStringLiteral("rescored 2 pages with 'cats' without 'x', 'y'");
    // With neither list, the line only counts the pages.
    QTest::newRow("no words") << QString() << QString() << false
                              << QStringLiteral("rescored 2 pages");
    // A stopped rescore says the list was left as it was.
    QTest::newRow("stopped") << QStringLiteral("dog") << QString() << true
                             << QStringLiteral("rescore stopped; the list is as it was");
}

void TestMainWindow::rescoreEndsWithALine()
{
    QFETCH(QString, wordsOk);
    QFETCH(QString, wordsBad);
    QFETCH(bool, stop);
    QFETCH(QString, line);
    TestHttpServer server;
    serveTwoPages(server);
    QTest::mouseClick(control<QPushButton>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    QCOMPARE(mainWindow().results().rowCount(), 2);
    const QString summary = control<QLabel>("lbStatus")->text();

    // Started from the Parameters tab; the rescore's result brings the Search tab forward.
    control<QTabWidget>("pcMain")->setCurrentIndex(0);
    control<QLineEdit>("edWordsOk")->setText(wordsOk);
    control<QLineEdit>("edWordsBad")->setText(wordsBad);
    control<QAction>("Rescore1")->trigger();
    if (stop)
        QTest::mouseClick(control<QPushButton>("btnStop"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    auto *rescored = control<QLabel>("lbRescored");
    QVERIFY(rescored);
    QVERIFY(rescored->isVisible());
    QCOMPARE(rescored->text(), line);
    QCOMPARE(control<QTabWidget>("pcMain")->currentIndex(), 1);
    // The search summary stays untouched; the rescore line is a label of its own.
    QCOMPARE(control<QLabel>("lbStatus")->text(), summary);

    // The next command's own words take its place.
    control<QPushButton>("btnStart")->click();
    // Checked right after the click, while the search still runs: the rescore line is already
    // hidden.
    QVERIFY(!rescored->isVisible());
    QTRY_VERIFY(!mainWindow().isRunning());
}

void TestMainWindow::stopEndsARunAndUnlocks_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("Start search on Parameters") << QByteArray("btnStart");
    QTest::newRow("Start search on Search") << QByteArray("Button1");
}

void TestMainWindow::stopEndsARunAndUnlocks()
{
    QFETCH(QByteArray, button);
    TestHttpServer server;
    // Silent search answers keep the first engine waiting, so the run can be caught mid-way.
    TestHttpServer::Response silent;
    silent.silent = true;
    server.route("/search", silent);
    tickOnly(0);
    useServerAsProxy(server);
    mainWindow().engines().setTicked(1, true); // never asked once stopped

    // Counts requests as they arrive, to know when the run is waiting on the engine.
    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    auto *start = control<QPushButton>(button.constData());
    mainWindow().btnStopClick(); // raises the flag a run starts by lowering
    // The tab holding the clicked button is shown first, as a user's click would need.
    control<QTabWidget>("pcMain")->setCurrentIndex(button == "Button1" ? 1 : 0);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE(received.size(), 1);

    QVERIFY(mainWindow().isRunning());
    QVERIFY(!mainWindow().runState().StopFlag);
    // What a run depends on is locked while it runs; display options, the save-folder buttons, the
    // minimum size, exports, the results list and the settings stay usable.
    for (const char *locked : {"btnTest", "btnStart", "Button1", "cbShowGood", "cbSaveResult",
                               "edSearchString", "edWordsBad", "edWordsOk", "lvEngines"})
        QVERIFY2(!control<QWidget>(locked)->isEnabled(), locked);
    for (const char *usable : {"btnStop", "cbAndFlag", "cbOpenSaved", "cbForceHtml", "btnShowMe",
                               "btnDelete", "edMinPageSize", "lvLinks", "btnTxtExport",
                               "btnHtmExport", "cbShowPreview", "cbShowLinks"})
        QVERIFY2(control<QWidget>(usable)->isEnabled(), usable);
    QVERIFY(control<QAction>("Settings1")->isEnabled());

    QTest::mouseClick(control<QPushButton>("btnStop"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    QVERIFY(mainWindow().runState().StopFlag);
    // Only the first engine was ever asked; stopping kept the second from being asked.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(mainWindow().results().rowCount(), 0);
    for (const char *unlocked : {"btnTest", "btnStart", "Button1", "cbShowGood", "cbSaveResult",
                                 "edSearchString", "edWordsBad", "edWordsOk", "lvEngines"})
        QVERIFY2(control<QWidget>(unlocked)->isEnabled(), unlocked);
    QVERIFY(!control<QPushButton>("btnStop")->isEnabled());
    // Stopped while the first engine was asked: the bar stays there.
    auto *engines = control<QProgressBar>("pgEngines");
    // The engine bar stays at 0, since the first engine never answered.
    QCOMPARE(engines->value(), 0);
    // The waiting engine, which never answered, counts among the two not asked, and no links were
    // found.
    QCOMPARE(control<QLabel>("lbStatus")->text(),
             QStringLiteral("stopped after 0 of 0 links; 2 engines not asked"));
}

void TestMainWindow::countKeepsSaveResultEnabled()
{
    TestHttpServer server;
    TestHttpServer::Response silent;
    silent.silent = true;
    server.route("/search", silent);
    tickOnly(0);
    useServerAsProxy(server);

    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    QTest::mouseClick(control<QPushButton>("btnTest"), Qt::LeftButton);
    QTRY_COMPARE(received.size(), 1);
    // A count asks with an empty query and five results per engine, whatever the counts in the
    // engine list say.
    QCOMPARE(server.requests().first().target, QByteArray("http://www.google.com/search?q=&num=5"));
    // Unlike a search, a count leaves 'Save founded pages' enabled while it runs.
    QVERIFY(control<QCheckBox>("cbSaveResult")->isEnabled());
    QVERIFY(!control<QPushButton>("btnStart")->isEnabled());
    QVERIFY(control<QPushButton>("btnStop")->isEnabled());
    // A count labels the third column with the engine heading.
    QCOMPARE(mainWindow().results().caption(2), QByteArray("Search engine"));

    mainWindow().btnStopClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    QVERIFY(control<QPushButton>("btnTest")->isEnabled());
}

void TestMainWindow::runFolderErrorIsShown()
{
    // A file where the root save directory should be.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    // A plain file where a folder is needed, so the run folder below it cannot be made.
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    setSetting(&Settings::RootDir, blocker + QStringLiteral("/found"));
    // No engine ticked, so the folder is the only thing the run can fail on.
    tickOnly(-1);

    MessageBox::clearRecordedTexts();
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    const QStringList shown = MessageBox::recordedTexts();
    QCOMPARE(shown.size(), 1);
    // One message, naming the path that is in the way.
    QVERIFY2(shown.first().contains(blocker), qPrintable(shown.first()));
    // The window is unlocked again after the failure.
    QVERIFY(control<QPushButton>("btnStart")->isEnabled());
}

void TestMainWindow::errorInsideACommandIsShown_data()
{
    QTest::addColumn<bool>("count");
    QTest::newRow("search run") << false;
    QTest::newRow("result count") << true;
}

// An error that escapes a command is shown, and the window goes on: it is
// unlocked, runs the next command and closes when asked.
void TestMainWindow::errorInsideACommandIsShown()
{
    QFETCH(bool, count);
    TestHttpServer server;
    // A page link straight to the loopback server, not made with pageLink.
    const QByteArray page = server.url("/page");
    // A counter page with a total and one linked page, so both a search and a count add a row.
    server.route("/search", {200,
                             {},
                             "<body>Results <b>1</b> - <b>5</b> of about <b>12</b> for <b>cats"
                             "<p class=g><a href=\"" +
                                 page + "\">one</a></body>"});
    server.route("/page", {200, {}, "cats"});
    tickOnly(0);
    useServerAsProxy(server);

    // The first row listed finds the memory gone.
    bool thrown = false;
    // The first rowsInserted throws bad_alloc from inside the command; std::exchange sets the flag
    // on that first call, so later calls do nothing and the retry below runs normally.
    const QMetaObject::Connection failing = connect(
        &mainWindow().results(), &QAbstractItemModel::rowsInserted, &mainWindow(), [&thrown] {
            if (!std::exchange(thrown, true))
                throw std::bad_alloc();
        });
    MessageBox::clearRecordedTexts();
    if (count)
        mainWindow().btnTestClick();
    else
        mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    // Disconnected before the retry, so the throwing handler is gone.
    disconnect(failing);

    // The message is the exception's own text, shown once.
    QCOMPARE(MessageBox::recordedTexts(), QStringList{QStringLiteral("std::bad_alloc")});
    for (const char *unlocked : {"btnTest", "btnStart", "Button1", "cbShowGood", "cbSaveResult",
                                 "edSearchString", "edWordsBad", "edWordsOk", "lvEngines"})
        QVERIFY2(control<QWidget>(unlocked)->isEnabled(), unlocked);
    QVERIFY(!control<QPushButton>("btnStop")->isEnabled());
    auto *engines = control<QProgressBar>("pgEngines");
    // The engine bar ends full rather than stuck where the error struck.
    QCOMPARE(engines->value(), engines->maximum());

    QTest::mouseClick(control<QPushButton>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    // The next search works and adds its row without a new message.
    QCOMPARE(mainWindow().results().rowCount(), 1);
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    // Exit still closes the window after the error.
    control<QAction>("Exit1")->trigger();
    QTRY_VERIFY(!mainWindow().isVisible());
}

void TestMainWindow::openingARow_data()
{
    QTest::addColumn<bool>("countRow");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("openSaved");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected"); // empty: nothing is opened

    // Paths and links used as plain strings; nothing here needs to exist, since opens only reach
    // the hook.
    const QString page = QStringLiteral("/tmp/found/1/3.htm");
    const QString pageUrl = QStringLiteral("file:///tmp/found/1/3.htm");
    const QByteArray web = "http://example.test/a?b=1";
    QTest::newRow("link on Enter") << false << web << page << false << int(Qt::Key_Return)
                                   << QStringLiteral("http://example.test/a?b=1");
    QTest::newRow("link on keypad Enter") << false << web << page << false << int(Qt::Key_Enter)
                                          << QStringLiteral("http://example.test/a?b=1");
    QTest::newRow("link on space") << false << QByteArray("https://example.test/") << page << false
                                   << int(Qt::Key_Space) << QStringLiteral("https://example.test/");
    // Keys other than Return, keypad Enter and Space open nothing.
    QTest::newRow("other key") << false << web << page << false << int(Qt::Key_A) << QString();
    // With 'Open saved pages' ticked the saved file opens instead of the link, as a file URL.
    QTest::newRow("saved page") << false << web << page << true << int(Qt::Key_Return) << pageUrl;
    QTest::newRow("saved pdf") << false << web << QStringLiteral("/tmp/found/1/2.pdf") << true
                               << int(Qt::Key_Space) << QStringLiteral("file:///tmp/found/1/2.pdf");
    // No saved file with the box ticked opens nothing; the web link is not taken instead.
    QTest::newRow("page not saved")
        << false << web << QString() << true << int(Qt::Key_Return) << QString();
    // Saved programs and SVG files are never opened, nor links with the javascript or file
    // schemes; count rows, whose link is an engine name, open nothing either way.
    QTest::newRow("saved program stays shut")
        << false << web << QStringLiteral("/tmp/found/1/1.exe") << true << int(Qt::Key_Return)
        << QString();
    QTest::newRow("saved svg stays shut") << false << web << QStringLiteral("/tmp/found/1/1.svg")
                                          << true << int(Qt::Key_Return) << QString();
    QTest::newRow("script link stays shut")
        << false << QByteArray("javascript:alert(1)") << QString() << false << int(Qt::Key_Return)
        << QString();
    QTest::newRow("file link stays shut") << false << QByteArray("file:///etc/passwd") << QString()
                                          << false << int(Qt::Key_Return) << QString();
    QTest::newRow("count row, saved pages")
        << true << QByteArray("Google") << QString() << true << int(Qt::Key_Return) << QString();
    QTest::newRow("count row, engine name")
        << true << QByteArray("Google") << QString() << false << int(Qt::Key_Return) << QString();
}

void TestMainWindow::openingARow()
{
    QFETCH(bool, countRow);
    QFETCH(QByteArray, link);
    QFETCH(QString, saved);
    QFETCH(bool, openSaved);
    QFETCH(int, key);
    QFETCH(QString, expected);

    ResultRow row;
    row.countRow = countRow;
    row.link = link;
    row.savedPath = saved;
    ResultsModel &results = mainWindow().results();
    // One row, the only one in the list.
    results.addRow(row);
    control<QCheckBox>("cbOpenSaved")->setChecked(openSaved);
    auto *links = control<QTableView>("lvLinks");
    control<QTabWidget>("pcMain")->setCurrentIndex(1);

    // Nothing selected: nothing opens.
    QTest::keyClick(links, Qt::Key_Return);
    QVERIFY(m_opened.isEmpty());

    links->selectRow(0);
    QTest::keyClick(links, Qt::Key(key));
    // For rows that expect nothing, the key has had its chance and the test ends here.
    if (expected.isEmpty()) {
        QVERIFY(m_opened.isEmpty());
        return;
    }
    QCOMPARE(m_opened.size(), 1);
    // A single Open, with the URL exactly as the data row gives it.
    QCOMPARE(m_opened.first().verb, Desktop::Verb::Open);
    QCOMPARE(m_opened.first().url.toString(), expected);
}

void TestMainWindow::doubleClickOpensTheRow()
{
    ResultRow first;
    first.link = "http://example.test/first";
    first.savedPath = QStringLiteral("/tmp/found/1/1.htm");
    // Value 5 places this row above the other, though it is added second.
    first.value = 5;
    ResultRow second;
    second.link = "http://example.test/second";
    ResultsModel &results = mainWindow().results();
    results.addRow(second);
    results.addRow(first);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());

    // Greatest value first: "first" is row 0. A double-click starts with a click.
    QTest::mouseClick(links->viewport(), Qt::LeftButton, {}, rowRect(links, 0).center());
    QTest::mouseDClick(links->viewport(), Qt::LeftButton, {}, rowRect(links, 0).center());
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.last().url.toString(), QStringLiteral("http://example.test/first"));

    // The same row opens its saved copy once the box is ticked.
    control<QCheckBox>("cbOpenSaved")->setChecked(true);
    // The row is already selected, so the double-click alone now opens the saved copy.
    QTest::mouseDClick(links->viewport(), Qt::LeftButton, {}, rowRect(links, 0).center());
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(m_opened.last().url, QUrl::fromLocalFile(QStringLiteral("/tmp/found/1/1.htm")));
}

void TestMainWindow::statusAndEngineColumns()
{
    ResultRow missing;
    missing.link = "http://example.test/missing";
    missing.engine = "Google";
    missing.httpStatus = 404;
    // 404 and no reason; the second row has a reason and no HTTP status.
    missing.value = 1;
    ResultRow slow;
    slow.link = "http://example.test/slow";
    slow.engine = "AltaVista";
    slow.reason = "HEAD failed: time-out";
    ResultsModel &results = mainWindow().results();
    const ResultsModel::RowId missingId = results.addRow(missing);
    results.addRow(slow);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());
    const QAbstractItemModel *model = links->model();

    // After the three columns of every list, with captions of their own.
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Link"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Engine"));
    // A status shows its code and a short phrase; without a status the column shows the reason
    // instead.
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("404 \u00b7 not found"));
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("Google"));
    QCOMPARE(model->index(1, 3).data().toString(), QStringLiteral("HEAD failed: time-out"));
    QCOMPARE(model->index(1, 4).data().toString(), QStringLiteral("AltaVista"));
    // A run that learns the status later shows it at once.
    results.setTransfer(missingId, 410, 0);
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("410 \u00b7 gone"));

    // Both show, and the link column is not squeezed by them.
    QHeaderView *header = links->horizontalHeader();
    for (int column = 0; column < 5; ++column) {
        QVERIFY(!header->isSectionHidden(column));
        QVERIFY(links->columnViewportPosition(column) >= 0);
    }
    // The link column keeps at least 100 and the status column its full hint with both extra
    // columns shown.
    QVERIFY(header->sectionSize(2) >= 100);
    QVERIFY(header->sectionSize(3) >= header->sectionSizeHint(3));

    // At the window's smallest size every column stays in sight, whole,
    // also with the widest values and a list long enough to scroll.
    for (int i = 0; i < 40; ++i)
        results.addRow(slow);
    ResultRow widest = slow;
    widest.caption = "-2147483648";
    widest.value = std::numeric_limits<qint32>::min();
    results.addRow(widest);
    const QSize frame = mainWindow().frameGeometry().size() - mainWindow().size();
    // The window's inner size is set so the outer size, frame included, is the minimum; the outer
    // size is awaited.
    mainWindow().resize(QSize(700, 400) - frame);
    QTRY_COMPARE(mainWindow().frameGeometry().size(), QSize(700, 400));
    QTRY_VERIFY(links->verticalScrollBar()->isVisible());
    // The last column ends exactly at the viewport's right edge, so all five fit with no
    // horizontal scrolling, beside the scroll bar.
    QTRY_COMPARE(header->sectionViewportPosition(4) + header->sectionSize(4),
                 links->viewport()->width());
    for (int column = 0; column < 5; ++column) {
        QVERIFY(header->sectionViewportPosition(column) >= 0);
        QVERIFY(header->sectionSize(column) >= header->minimumSectionSize());
    }
    // The widest value's cell fits inside its column.
    QVERIFY(links->sizeHintForIndex(model->index(model->rowCount() - 1, 0)).width() <
            header->sectionSize(0));
}

void TestMainWindow::optionalColumnsAreRemembered()
{
    // A list wide enough for every column: the link column fills the rest.
    mainWindow().resize(1100, 600);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());
    // Once shown: the window places the list at its first width.
    control<QSplitter>("Splitter1")->setSizes({800, 300});
    QHeaderView *header = links->horizontalHeader();
    // With the list at its first width the columns end at the viewport's edge; the link and engine
    // widths are taken then.
    QTRY_COMPARE(header->sectionViewportPosition(4) + header->sectionSize(4),
                 links->viewport()->width());
    const int linkWidth = header->sectionSize(2);
    const int engineWidth = header->sectionSize(4);

    // The header's own context menu, opened near its left end.
    QMenu *menu =
        contextMenu(header->viewport(), QPoint(10, header->height() / 2), "mnLinksHeader");
    QVERIFY(menu);
    auto *engine = control<QAction>("actEngineColumn");
    auto *status = control<QAction>("actStatusColumn");
    QVERIFY(menu->actions().contains(engine) && menu->actions().contains(status));
    QVERIFY(engine->isCheckable() && engine->isChecked() && status->isChecked());
    QCOMPARE(engine->text(), QStringLiteral("Engine"));
    // Unticking Engine hides column 4 only.
    engine->trigger();
    menu->hide();
    QVERIFY(header->isSectionHidden(4));
    QVERIFY(!header->isSectionHidden(3));
    // The link column takes the room.
    QCOMPARE(header->sectionSize(2), linkWidth + engineWidth);

    // Remembered by a new window on the same store; the settings keep theirs.
    program.shutDown();
    program.startUp();
    header = control<QTableView>("lvLinks")->horizontalHeader();
    QVERIFY(header->isSectionHidden(4));
    QVERIFY(!header->isSectionHidden(3));
    QVERIFY(!control<QAction>("actEngineColumn")->isChecked());
    QVERIFY(control<QAction>("actStatusColumn")->isChecked());
    // The column choice is kept apart from the program settings: the user agent still has its
    // default.
    QCOMPARE(program.settings().values().UserAgent, QStringLiteral("Maldreth Korvanel1.0"));

    // Both toggled, then restarted again: the engine column is back and the status column hidden.
    control<QAction>("actEngineColumn")->trigger();
    control<QAction>("actStatusColumn")->trigger();
    program.shutDown();
    program.startUp();
    header = control<QTableView>("lvLinks")->horizontalHeader();
    QVERIFY(!header->isSectionHidden(4));
    QVERIFY(header->isSectionHidden(3));
}

void TestMainWindow::sortingByAColumnAndBack()
{
    ResultsModel &results = mainWindow().results();
    addLettered(results, "a", 0);
    addLettered(results, "C", 5);
    addLettered(results, "d", -3);
    addLettered(results, "b", 12);
    // idAt(0) and idAt(1) are rows b and C in the own order; a and d get no size.
    results.setSize(results.idAt(0), "40");
    results.setSize(results.idAt(1), "9");
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());
    QHeaderView *header = links->horizontalHeader();
    // The own order is by value, highest first: b 12, C 5, a 0, d -3.
    const QByteArrayList own = shownLinks();
    QCOMPARE(own, (QByteArrayList{"http://example.test/b", "http://example.test/C",
                                  "http://example.test/a", "http://example.test/d"}));
    const auto letters = [] {
        QByteArray order;
        for (const QByteArray &link : shownLinks())
            order += link.right(1);
        return order;
    };

    // By the link, letter case aside; the other way round; the own order.
    clickLinksHeader(2);
    // Letter case aside, the links sort a, b, C, d.
    QCOMPARE(letters(), QByteArray("abCd"));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), 2);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickLinksHeader(2);
    QCOMPARE(letters(), QByteArray("dCba"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickLinksHeader(2);
    // A third click goes back to the own order, hides the sort mark and takes the proxy away.
    QCOMPARE(shownLinks(), own);
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(links->model(), &results);

    // The value, lowest first; the size as a number, "Download" lowest;
    // the engine by name.
    clickLinksHeader(0);
    // Value ascending: d -3, a 0, C 5, b 12.
    QCOMPARE(letters(), QByteArray("daCb"));
    clickLinksHeader(1);
    // Sizes compare as numbers: a and d have none and come first, then C with 9 and b with 40,
    // though the text '40' would sort before '9'; the second click reverses it.
    QCOMPARE(letters(), QByteArray("adCb"));
    clickLinksHeader(1);
    QCOMPARE(letters(), QByteArray("bCad"));
    clickLinksHeader(4);
    // Engine names 'Engine a' to 'Engine d' sort as the links do, case aside.
    QCOMPARE(letters(), QByteArray("abCd"));

    // The header's menu goes back to the own order in one step.
    QMenu *menu = contextMenu(header->viewport(), QPoint(10, 5), "mnLinksHeader");
    QVERIFY(menu);
    auto *ownOrder = control<QAction>("actDefaultOrder");
    QVERIFY(ownOrder->isEnabled());
    ownOrder->trigger();
    menu->hide();
    QCOMPARE(shownLinks(), own);
    // Once in the own order, the command is disabled.
    QVERIFY(!ownOrder->isEnabled());

    // The exports follow the own order whatever the view shows.
    clickLinksHeader(2);
    control<QLineEdit>("edFilter")->setText(QStringLiteral("/a"));
    QCOMPARE(shownLinks(), QByteArrayList{"http://example.test/a"});
    const QString base = m_dir.filePath(QStringLiteral("sorted"));
    FileDialog::setNextFileName(base);
    QTest::mouseClick(control<QPushButton>("btnTxtExport"), Qt::LeftButton);
    QFile text(base + QStringLiteral(".txt"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    // The text export holds all four links in the own order, not the one row shown.
    QCOMPARE(text.readAll(), own.join("\r\n") + "\r\n");
    FileDialog::setNextFileName(base);
    QTest::mouseClick(control<QPushButton>("btnHtmExport"), Qt::LeftButton);
    QFile html(base + QStringLiteral(".html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray written = html.readAll();
    // Each link is looked for after the previous one, so the HTML holds them in the own order.
    qsizetype at = 0;
    for (const QByteArray &link : own) {
        at = written.indexOf(link, at);
        QVERIFY2(at >= 0, link.constData());
    }
}

// Rows move while a run scores them; the row the user selected stays
// selected in a sorted or filtered view as in the own order, and opens.
void TestMainWindow::sortedViewKeepsItsRow()
{
    ResultsModel &results = mainWindow().results();
    // Three rows of equal value; two ids are kept to change values later.
    const ResultsModel::RowId a = addLettered(results, "a", 0);
    const ResultsModel::RowId b = addLettered(results, "b", 0);
    addLettered(results, "c", 0);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());
    const auto selectedLink = [links] {
        const QModelIndexList rows = links->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().data(ResultsModel::LinkRole).toByteArray()
                                : QByteArray();
    };

    // Two clicks on the engine column sort it descending: c, b, a.
    clickLinksHeader(4);
    clickLinksHeader(4);
    QCOMPARE(shownLinks().first(), QByteArray("http://example.test/c"));
    links->selectRow(1);
    QCOMPARE(selectedLink(), QByteArray("http://example.test/b"));
    // New values re-sort the rows; the selection follows b itself, not its place.
    results.setValue(b, 7);
    results.setValue(a, 3);
    QCOMPARE(selectedLink(), QByteArray("http://example.test/b"));
    // Return opens the selected row, still b.
    QTest::keyClick(links, Qt::Key_Return);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.last().url.toString(), QStringLiteral("http://example.test/b"));

    // Back in the own order, and narrowed by the filter, it keeps it too.
    clickLinksHeader(4);
    QCOMPARE(links->model(), &results);
    QCOMPARE(selectedLink(), QByteArray("http://example.test/b"));
    // Only b's row matches the filter 'B'; the selection stays on it.
    control<QLineEdit>("edFilter")->setText(QStringLiteral("B"));
    QCOMPARE(selectedLink(), QByteArray("http://example.test/b"));
    // A value change while filtered keeps the selection too.
    results.setValue(b, -1);
    QCOMPARE(selectedLink(), QByteArray("http://example.test/b"));
    control<QLineEdit>("edFilter")->clear();
    QCOMPARE(selectedLink(), QByteArray("http://example.test/b"));
    QCOMPARE(links->model(), &results);
    // With value -1, b now sorts last in the own order.
    QCOMPARE(shownLinks().last(), QByteArray("http://example.test/b"));
}

void TestMainWindow::filterNarrowsTheRows()
{
    ResultsModel &results = mainWindow().results();
    for (const char *link :
         {"http://cats.example/", "http://dogs.example/CATALOGUE", "http://birds.example/"}) {
        ResultRow row;
        row.link = link;
        results.addRow(row);
    }
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *filter = control<QLineEdit>("edFilter");
    QVERIFY(filter);
    QCOMPARE(filter->placeholderText(), QStringLiteral("Filter links"));
    QVERIFY(filter->isVisible());

    // Typed key by key, as a user types; case is ignored, so 'Cat' keeps cats and CATALOGUE.
    QTest::keyClicks(filter, QStringLiteral("Cat"));
    QCOMPARE(shownLinks(),
             (QByteArrayList{"http://cats.example/", "http://dogs.example/CATALOGUE"}));
    // Rows that come meanwhile are narrowed too.
    ResultRow later;
    later.link = "http://bobcats.example/";
    // Rows added while the filter is set are filtered as they arrive: bobcats is shown, fish is
    // not.
    results.addRow(later);
    later.link = "http://fish.example/";
    results.addRow(later);
    QCOMPARE(shownLinks().size(), 3);
    QVERIFY(shownLinks().contains("http://bobcats.example/"));
    filter->setText(QStringLiteral("nothing like it"));
    QCOMPARE(shownLinks().size(), 0);
    filter->clear();
    // Cleared, all five rows show and the proxy is gone.
    QCOMPARE(shownLinks().size(), 5);
    QCOMPARE(control<QTableView>("lvLinks")->model(), &results);
}

void TestMainWindow::rowMenuCommands()
{
    const QString folder = m_dir.filePath(QStringLiteral("menu"));
    QVERIFY(QDir().mkpath(folder));
    const QString savedPath = folder + QStringLiteral("/1.htm");
    ResultRow saved;
    saved.link = "http://example.test/z-saved";
    saved.savedPath = savedPath;
    saved.value = 9;
    ResultRow unsaved;
    unsaved.link = "http://example.test/a-unsaved";
    unsaved.value = 1;
    // A count row's link is the engine's name.
    ResultRow count;
    count.link = "Google";
    count.countRow = true;
    ResultsModel &results = mainWindow().results();
    results.addRow(saved);
    results.addRow(unsaved);
    results.addRow(count);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());
    // Sorted by link, the view's rows are not the list's.
    clickLinksHeader(2);
    // The count row's name sorts before the 'http' links, so the saved row is view row 2 while it
    // is the list's first row.
    QCOMPARE(shownLinks(), (QByteArrayList{"Google", "http://example.test/a-unsaved",
                                           "http://example.test/z-saved"}));

    const auto menuOn = [links](int row) {
        return contextMenu(links->viewport(), rowRect(links, row).center(), "mnLinks");
    };
    // The right button selects the row it opens the menu on.
    QMenu *menu = menuOn(2);
    QVERIFY(menu);
    QVERIFY(links->selectionModel()->isRowSelected(2, QModelIndex()));
    QStringList captions;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            captions.append(action->text());
    }
    // The six commands in order, all enabled on a row with a saved page.
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Open link"), QStringLiteral("Open saved page"),
                          QStringLiteral("Show in folder"), QStringLiteral("Copy link"),
                          QStringLiteral("Copy saved path"), QStringLiteral("Screen again")}));
    for (QAction *action : menu->actions())
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));

    // Copying puts the link, then the saved path with native separators, on the clipboard; the
    // three open commands reach the hook.
    control<QAction>("actCopyLink")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://example.test/z-saved"));
    control<QAction>("actCopySavedPath")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(savedPath));
    control<QAction>("actOpenLink")->trigger();
    control<QAction>("actOpenSavedPage")->trigger();
    control<QAction>("actShowInFolder")->trigger();
    menu->hide();
    // Open link and Open saved page use Open; Show in folder uses Explore on the folder holding
    // the file.
    QCOMPARE(m_opened.size(), 3);
    QCOMPARE(m_opened.at(0).verb, Desktop::Verb::Open);
    QCOMPARE(m_opened.at(0).url.toString(), QStringLiteral("http://example.test/z-saved"));
    QCOMPARE(m_opened.at(1).verb, Desktop::Verb::Open);
    QCOMPARE(m_opened.at(1).url, QUrl::fromLocalFile(savedPath));
    QCOMPARE(m_opened.at(2).verb, Desktop::Verb::Explore);
    QCOMPARE(m_opened.at(2).url, QUrl::fromLocalFile(folder));

    // A row without a page offers its link only; a count row nothing of it.
    menu = menuOn(1);
    QVERIFY(menu);
    QVERIFY(control<QAction>("actOpenLink")->isEnabled());
    QVERIFY(control<QAction>("actCopyLink")->isEnabled());
    QVERIFY(control<QAction>("actScreenAgain")->isEnabled());
    for (const char *name : {"actOpenSavedPage", "actShowInFolder", "actCopySavedPath"})
        QVERIFY2(!control<QAction>(name)->isEnabled(), name);
    menu->hide();
    // On the count row every command is disabled.
    menu = menuOn(0);
    QVERIFY(menu);
    for (const char *name : {"actOpenLink", "actCopyLink", "actOpenSavedPage", "actShowInFolder",
                             "actCopySavedPath", "actScreenAgain"})
        QVERIFY2(!control<QAction>(name)->isEnabled(), name);
    menu->hide();
    // Below the rows there is no menu.
    QVERIFY(!contextMenu(links->viewport(), QPoint(5, links->viewport()->height() - 2), "mnLinks"));
    // None of these menus opened anything.
    QCOMPARE(m_opened.size(), 3);
}

namespace {

// The row of a link in the results list, and its row of the run folder's
// manifest.
ResultRow listedRow(const QByteArray &link)
{
    // Searches the list by link and returns a copy; a default row, with an empty link, when the
    // link is absent.
    const ResultsModel &results = mainWindow().results();
    for (int i = 0; i < results.rowCount(); ++i) {
        if (results.rowAt(i).link == link)
            return results.rowAt(i);
    }
    return {};
}

ResultRow manifestRow(const QString &folder, const QByteArray &link)
{
    RunManifest manifest;
    // readManifest returns an error text, empty on success; on failure the default row comes back
    // and the field comparisons then fail.
    if (!readManifest(folder, &manifest).isEmpty())
        return {};
    for (const ResultRow &row : std::as_const(manifest.rows)) {
        if (row.link == link)
            return row;
    }
    return {};
}

// The row's menu on the row of this link, as the right button opens it.
QMenu *linkMenu(const QByteArray &link)
{
    // The view row comes from the shown links, so the menu opens on the right row even when the
    // list is sorted.
    auto *links = control<QTableView>("lvLinks");
    const int row = int(shownLinks().indexOf(link));
    return row < 0 ? nullptr
                   : contextMenu(links->viewport(), rowRect(links, row).center(), "mnLinks");
}

int requestsFor(const TestHttpServer &server, const QByteArray &path)
{
    // Requests for exactly this path, compared whole.
    const QList<TestHttpServer::Request> requests = server.requests();
    return int(std::count_if(
        requests.cbegin(), requests.cend(),
        [&path](const TestHttpServer::Request &request) { return request.path() == path; }));
}

} // namespace

void TestMainWindow::screenAgainTellsThePageAsItIsNow_data()
{
    QTest::addColumn<TestHttpServer::Response>("now");
    // The list shows a run opened from its folder, not the last one.
    QTest::addColumn<bool>("reopened");
    QTest::addColumn<bool>("minimumTicked");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("preview");

    // Three 'cats' in the new body, so value 3 and a yellow mark.
    const TestHttpServer::Response changed{200, {}, "<html><body>cats, cats, cats</body></html>"};
    QTest::newRow("changed page") << changed << false << false << 3 << int(ResultRow::Yellow) << 200
                                  << QByteArray() << QStringLiteral("cats, cats, cats");
    QTest::newRow("changed page of an opened run")
        << changed << true << false << 3 << int(ResultRow::Yellow) << 200 << QByteArray()
        << QStringLiteral("cats, cats, cats");
    // A run lists an error page as a page: so does Screen again.
    QTest::newRow("now 404, its page listed")
        << TestHttpServer::Response{404, {}, "<html><body>no cats</body></html>"} << false << false
        << 1 << int(ResultRow::Yellow) << 404 << QByteArray() << QStringLiteral("no cats");
    // Today's minimum refuses it: no page, and the old one is gone.
    QTest::newRow("now 404, refused by the minimum")
        << TestHttpServer::Response{404, {}, "gone"} << true << true << 0 << int(ResultRow::Red)
        << 404 << QByteArray("not downloaded: size limits") << QString();
}

void TestMainWindow::screenAgainTellsThePageAsItIsNow()
{
    QFETCH(TestHttpServer::Response, now);
    QFETCH(bool, reopened);
    QFETCH(bool, minimumTicked);
    QFETCH(qint32, value);
    QFETCH(int, status);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, reason);
    QFETCH(QString, preview);

    TestHttpServer server;
    const QByteArray page1 = pageLink("/page1");
    const QByteArray page2 = pageLink("/page2");
    serveTwoPages(server);
    control<QLineEdit>("edWordsOk")->setText(QStringLiteral("cats"));
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    // The first run's folder, whose manifest and files Screen again must update.
    const QString folder = mainWindow().runState().SaveDir;
    if (reopened) {
        // A later run saves elsewhere; the opened run keeps its folder.
        mainWindow().btnStartClick();
        QTRY_VERIFY(!mainWindow().isRunning());
        QVERIFY(mainWindow().runState().SaveDir != folder);
        openRunFolder(folder);
        QCOMPARE(mainWindow().results().rowCount(), 2);
    }
    const ResultRow before = listedRow(page1);
    QCOMPARE(before.value, 2);
    QVERIFY(QFile::exists(before.savedPath));
    const ResultRow other = listedRow(page2);
    // Requests for page1 so far, to count what Screen again adds.
    const int asked = requestsFor(server, "/page1");

    // From here on the page answers as the data row says.
    server.route("/page1", now);
    // Minimum page size 1; ticked only in the last row, where the four-byte 'gone' falls below it.
    control<QCheckBox>("cbMinPageSize")->setChecked(minimumTicked);
    control<QLineEdit>("edMinPageSize")->setText(QStringLiteral("1"));
    QMenu *menu = linkMenu(page1);
    QVERIFY(menu);
    QAction *again = control<QAction>("actScreenAgain");
    QVERIFY(again->isEnabled());
    again->trigger();
    menu->hide();
    // The command is still running when trigger returns.
    QVERIFY(mainWindow().isRunning());
    QTRY_VERIFY(!mainWindow().isRunning());
    QVERIFY(MessageBox::recordedTexts().isEmpty());

    // Sized and, unless refused, downloaded again.
    QCOMPARE(requestsFor(server, "/page1") - asked, reason.isEmpty() ? 2 : 1);
    const ResultRow row = listedRow(page1);
    QCOMPARE(row.value, value);
    QCOMPARE(row.caption, QByteArray::number(value));
    QCOMPARE(row.status, status);
    QCOMPARE(row.httpStatus, httpStatus);
    QCOMPARE(row.reason, reason);
    // The engine that found the row is kept.
    QCOMPARE(row.engine, before.engine);
    QCOMPARE(mainWindow().results().rowCount(), 2);
    if (reason.isEmpty()) {
        // The new page under the row's own name.
        QCOMPARE(row.savedPath, before.savedPath);
        // The new body replaces the old file under the same name, and bytes counts it.
        QCOMPARE(row.bytes, qint64(now.body.size()));
        QFile saved(row.savedPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), now.body);
    } else {
        QVERIFY(row.savedPath.isEmpty());
        QCOMPARE(row.bytes, qint64(0));
        // A refused page loses its saved file.
        QVERIFY(!QFile::exists(before.savedPath));
    }
    // Three files, or two after a refusal, counting hidden ones, so no stray file is left in the
    // folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), reason.isEmpty() ? 3 : 2);
    // The pane shows the row's page as it is now.
    QTRY_COMPARE(control<QPlainTextEdit>("rePreview")->toPlainText(),
                 preview.isEmpty() ? QStringLiteral("Preview") : preview);

    // The run's manifest tells the same; the other row is as it was.
    const ResultRow written = manifestRow(folder, page1);
    QCOMPARE(written.value, value);
    QCOMPARE(written.status, status);
    QCOMPARE(written.httpStatus, httpStatus);
    QCOMPARE(written.reason, reason);
    QCOMPARE(written.bytes, row.bytes);
    QCOMPARE(written.savedPath.isEmpty(), row.savedPath.isEmpty());
    const ResultRow otherWritten = manifestRow(folder, page2);
    QCOMPARE(otherWritten.value, other.value);
    QCOMPARE(QFileInfo(otherWritten.savedPath).fileName(), QFileInfo(other.savedPath).fileName());
    // No journal is left beside the manifest once the command is over.
    QVERIFY(!QFile::exists(journalPath(folder)));

    const QString pictures = qEnvironmentVariable("KORVANEL_SCREENSHOTS");
    // Only on request, and for the first data row alone.
    if (!pictures.isEmpty() && qstrcmp(QTest::currentDataTag(), "changed page") == 0) {
        // The row's menu over the window, as the right button opens it.
        menu = linkMenu(page2);
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // grab does not take the menu, a window of its own, so it is painted onto the window's
        // picture at its place.
        QPixmap picture = mainWindow().grab();
        {
            QPainter painter(&picture);
            painter.drawPixmap(mainWindow().mapFromGlobal(menu->pos()), menu->grab());
        }
        menu->hide();
        QDir().mkpath(pictures);
        picture.save(pictures + QStringLiteral("/row-menu.png"));
    }
}

// Stop answers at once and leaves the row and its page as they were, since
// nothing new came whole; the window is free again.
void TestMainWindow::stopDuringScreenAgain()
{
    TestHttpServer server;
    const QByteArray page1 = pageLink("/page1");
    const QByteArray page2 = pageLink("/page2");
    serveTwoPages(server);
    control<QLineEdit>("edWordsOk")->setText(QStringLiteral("cats"));
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    const QString folder = mainWindow().runState().SaveDir;
    const QString summary = control<QLabel>("lbStatus")->text();
    // The row before Screen again, to compare field by field after the stop.
    const ResultRow before = listedRow(page1);

    TestHttpServer::Response silent;
    silent.silent = true;
    // page1 now never answers, so Screen again waits on it.
    server.route("/page1", silent);
    const int asked = requestsFor(server, "/page1");
    QMenu *menu = linkMenu(page1);
    QVERIFY(menu);
    control<QAction>("actScreenAgain")->trigger();
    menu->hide();
    // Waits until the new request has arrived.
    QTRY_COMPARE(requestsFor(server, "/page1"), asked + 1);

    // Locked like any command; no second Screen again meanwhile.
    QVERIFY(mainWindow().isRunning());
    QVERIFY(control<QPushButton>("btnStop")->isEnabled());
    for (const char *name : {"btnStart", "Button1", "btnTest"})
        QVERIFY2(!control<QWidget>(name)->isEnabled(), name);
    menu = linkMenu(page2);
    QVERIFY(menu);
    // With a command running, Screen again is disabled on every row.
    QVERIFY(!control<QAction>("actScreenAgain")->isEnabled());
    menu->hide();

    QTest::mouseClick(control<QPushButton>("btnStop"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    const ResultRow row = listedRow(page1);
    QCOMPARE(row.status, before.status);
    QCOMPARE(row.value, before.value);
    QCOMPARE(row.caption, before.caption);
    QCOMPARE(row.reason, before.reason);
    QCOMPARE(row.httpStatus, before.httpStatus);
    QCOMPARE(row.bytes, before.bytes);
    QCOMPARE(row.savedPath, before.savedPath);
    // The old file is still there at the recorded size, so nothing was written over it.
    QVERIFY(QFile::exists(before.savedPath));
    QCOMPARE(QFileInfo(before.savedPath).size(), before.bytes);
    QCOMPARE(manifestRow(folder, page1).status, before.status);
    QCOMPARE(manifestRow(folder, page1).value, before.value);
    // page2 holds no 'cats', so its value stays 0.
    QCOMPARE(listedRow(page2).value, 0);
    QCOMPARE(control<QLabel>("lbStatus")->text(), summary);
    QVERIFY(control<QPushButton>("btnStart")->isEnabled());
    QVERIFY(!control<QPushButton>("btnStop")->isEnabled());
    menu = linkMenu(page1);
    QVERIFY(menu);
    // Enabled again once the command is over.
    QVERIFY(control<QAction>("actScreenAgain")->isEnabled());
    menu->hide();
}

void TestMainWindow::rowsDragOutAsLinks()
{
    ResultsModel &results = mainWindow().results();
    addLettered(results, "a", 1);
    addLettered(results, "b", 2);
    auto *links = control<QTableView>("lvLinks");
    // Rows can be dragged out, but nothing can be dropped in.
    QVERIFY(links->dragEnabled());
    QCOMPARE(links->dragDropMode(), QAbstractItemView::DragOnly);
    // Through the sorted view as through the list: the row under the mouse.
    for (const bool sorted : {false, true}) {
        if (sorted)
            clickLinksHeader(2);
        // Whichever model the view shows, its row 0 is what a drag would carry.
        const QAbstractItemModel *model = links->model();
        QVERIFY(model->flags(model->index(0, 2)) & Qt::ItemIsDragEnabled);
        // Three cells of one row give one link, not three.
        const QModelIndexList cells{model->index(0, 0), model->index(0, 2), model->index(0, 4)};
        // mimeData hands a new object to the caller, so the unique_ptr deletes it.
        const std::unique_ptr<QMimeData> mime(model->mimeData(cells));
        QVERIFY(mime);
        QVERIFY(mime->hasFormat(QStringLiteral("text/uri-list")));
        // Unsorted, row 0 is b with value 2; sorted by link, it is a.
        const QString expected = sorted ? QStringLiteral("http://example.test/a")
                                        : QStringLiteral("http://example.test/b");
        QCOMPARE(mime->urls(), QList<QUrl>{QUrl(expected)});
        // The link also goes as plain text.
        QCOMPARE(mime->text(), expected);
    }
}

void TestMainWindow::previewClearedWithTheList_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("search") << QStringLiteral("search") << true;
    QTest::newRow("count") << QStringLiteral("count") << true;
    QTest::newRow("open run") << QStringLiteral("open run") << true;
    QTest::newRow("list emptied") << QStringLiteral("clear") << true;
    QTest::newRow("row removed") << QStringLiteral("remove") << true;
    // Removing another row or rescoring leaves the shown row in the list, so the pane keeps it.
    QTest::newRow("other row removed") << QStringLiteral("remove other") << false;
    QTest::newRow("rescore") << QStringLiteral("rescore") << false;
}

// The pane shows only a page of the list shown.
void TestMainWindow::previewClearedWithTheList()
{
    QFETCH(QString, action);
    QFETCH(bool, cleared);
    const QString path = m_dir.filePath(QStringLiteral("shown.htm"));
    QFile page(path);
    QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    page.write("<html><body>kept page</body></html>");
    page.close();
    ResultRow row;
    row.link = "http://example.test/shown";
    row.savedPath = path;
    row.value = 1;
    ResultsModel &results = mainWindow().results();
    // Value 1 puts the shown row above the other.
    const ResultsModel::RowId shown = results.addRow(row);
    row.link = "http://example.test/other";
    row.savedPath.clear();
    row.value = 0;
    const ResultsModel::RowId other = results.addRow(row);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    auto *pane = control<QPlainTextEdit>("rePreview");
    links->selectRow(0);
    // Selecting it previews the saved page.
    QCOMPARE(pane->toPlainText(), QStringLiteral("kept page"));

    TestHttpServer server;
    // A search or count replaces the list.
    if (action == QLatin1String("search") || action == QLatin1String("count")) {
        serveTwoPages(server);
        QTest::mouseClick(
            control<QPushButton>(action == QLatin1String("search") ? "btnStart" : "btnTest"),
            Qt::LeftButton);
        QTRY_VERIFY(!mainWindow().isRunning());
    } else if (action == QLatin1String("open run")) {
        const QString folder = m_dir.filePath(QStringLiteral("other-run"));
        QVERIFY(QDir().mkpath(folder));
        // An empty finished run.
        RunManifest manifest;
        manifest.state = RunManifest::State::Done;
        QFile file(folder + QStringLiteral("/run.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(manifestJson(manifest));
        file.close();
        openRunFolder(folder);
        QVERIFY(MessageBox::recordedTexts().isEmpty());
    } else if (action == QLatin1String("clear")) {
        results.clear();
    } else if (action == QLatin1String("remove")) {
        results.removeRow(shown);
    } else if (action == QLatin1String("remove other")) {
        results.removeRow(other);
    } else if (action == QLatin1String("rescore")) {
        // Rescoring with empty word lists keeps both rows.
        control<QAction>("Rescore1")->trigger();
        QTRY_VERIFY(!mainWindow().isRunning());
        QCOMPARE(results.rowCount(), 2);
    }
    // Cleared means the placeholder 'Preview' is back.
    QCOMPARE(pane->toPlainText(),
             cleared ? QStringLiteral("Preview") : QStringLiteral("kept page"));
}

void TestMainWindow::closingDuringACommand_data()
{
    QTest::addColumn<bool>("count");
    QTest::newRow("search run") << false;
    QTest::newRow("result count") << true;
}

void TestMainWindow::closingDuringACommand()
{
    QFETCH(bool, count);
    TestHttpServer server;
    TestHttpServer::Response silent;
    silent.silent = true;
    server.route("/search", silent);
    tickOnly(0);
    // A second engine that the stopped command must never ask.
    mainWindow().engines().setTicked(1, true);
    useServerAsProxy(server);

    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    if (count)
        mainWindow().btnTestClick();
    else
        mainWindow().btnStartClick();
    QTRY_COMPARE(received.size(), 1);

    // The close is held back until the command has unwound; then it happens.
    control<QAction>("Exit1")->trigger();
    // Exit raises the stop flag at once, while the command is still unwinding.
    QVERIFY(mainWindow().runState().StopFlag);
    QTRY_VERIFY(!mainWindow().isVisible());
    QVERIFY(!mainWindow().isRunning());
    // Only the first engine's request was ever made.
    QCOMPARE(server.requests().size(), 1);
}

void TestMainWindow::helpIndex()
{
    // An empty working folder, set back once the triggers are done.
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));

    // With no help file in the current folder nothing is opened and no message is shown.
    control<QAction>("Helpindex1")->trigger();
    QVERIFY(m_opened.isEmpty());
    QVERIFY(MessageBox::recordedTexts().isEmpty());

    // An empty file with the help file's name is enough for it to be opened.
    QFile help(work.filePath(QStringLiteral("korvanel.chm")));
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.close();
    control<QAction>("Helpindex1")->trigger();
    // The working folder goes back before the comparisons.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().url,
             QUrl::fromLocalFile(work.filePath(QStringLiteral("korvanel.chm"))));
}

void TestMainWindow::aboutBox()
{
    // The about box belongs to the program and stays hidden until asked for.
    QCOMPARE(program.aboutBox().windowTitle(), QStringLiteral("About Korvanel 2.2"));
    QVERIFY(!program.aboutBox().isVisible());
    QCOMPARE(control<QLabel>("lbName")->text(), QStringLiteral("Korvanel v2.2 by Maldreth"));

    // Click both links, then leave by the close box.
    whenModal([](QWidget *box) {
        QTest::mouseClick(control<QLabel>("lbEmail"), Qt::LeftButton);
        QTest::mouseClick(control<QLabel>("lbSite"), Qt::LeftButton);
        box->close();
    });
    // The checks right after trigger see the modal box already handled by the queued handler.
    control<QAction>("Aboutprogramm1")->trigger();
    QVERIFY(!program.aboutBox().isVisible());
    QCOMPARE(m_opened.size(), 2);
    // The first link mails the maker, the second opens the site, both only recorded.
    QCOMPARE(m_opened.at(0).url.scheme(), QStringLiteral("mailto"));
    QCOMPARE(m_opened.at(0).url.path(), TfrmAbout::makerEmail());
    QCOMPARE(m_opened.at(1).url.toString(), TfrmAbout::makerSite());

    // OK leaves it the same way, and the box can be shown again.
    whenModal(
        [](QWidget *) { QTest::mouseClick(control<QPushButton>("OKButton"), Qt::LeftButton); });
    // The OK handler is queued first and closes the box the same way.
    control<QAction>("Aboutprogramm1")->trigger();
    QVERIFY(!program.aboutBox().isVisible());
}

void TestMainWindow::saveResultSwitchesPreview()
{
    auto *save = control<QCheckBox>("cbSaveResult");
    auto *preview = control<QCheckBox>("cbShowPreview");
    // Unticking 'Save founded pages' disables the preview switch but leaves it ticked.
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!save->isChecked());
    QVERIFY(!preview->isEnabled());
    QVERIFY(preview->isChecked());
    // Ticking it again enables the preview switch.
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(preview->isEnabled());
}

void TestMainWindow::countEditor_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("entered"); // empty with ok false: Cancel
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QByteArray>("count");

    QTest::newRow("Google 25") << 0 << QStringLiteral("25") << true << false << QByteArray("25");
    // Entries above the engine's maximum are cut to it: 100 for row 0, 50 for row 1.
    QTest::newRow("Google above its maximum")
        << 0 << QStringLiteral("150") << true << true << QByteArray("100");
    QTest::newRow("Yandex above its maximum")
        << 1 << QStringLiteral("51") << true << false << QByteArray("50");
    // '7 ' with a trailing space is not a number, so the count stays '10'.
    QTest::newRow("not a number") << 0 << QStringLiteral("7 ") << true << true << QByteArray("10");
    // A negative entry becomes 0.
    QTest::newRow("negative") << 0 << QStringLiteral("-5") << true << false << QByteArray("0");
    // Cancelled, the count keeps its '10' whatever was typed.
    QTest::newRow("cancelled") << 0 << QStringLiteral("42") << false << true << QByteArray("10");
}

void TestMainWindow::countEditor()
{
    QFETCH(int, engine);
    QFETCH(QString, entered);
    QFETCH(bool, ok);
    QFETCH(bool, byEnter);
    QFETCH(QByteArray, count);

    auto *engines = control<QTableView>("lvEngines");
    // No row selected: nothing opens, so the queued answer stays unused.
    setNextInputQueryAnswer(QStringLiteral("33"));
    mainWindow().lvEnginesDblClick();
    QCOMPARE(mainWindow().engines().engine(engine).resultCount, QByteArray("10"));

    // With a row selected, Return or a double-click on the count opens the editor, answered with
    // the queued value.
    engines->selectRow(engine);
    setNextInputQueryAnswer(entered, ok);
    if (byEnter) {
        QTest::keyClick(engines, Qt::Key_Return);
    } else {
        // The double-click lands on the count column of the row.
        const QRect cell = engines->visualRect(engines->model()->index(engine, 1));
        QTest::mouseClick(engines->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(engines->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QCOMPARE(mainWindow().engines().engine(engine).resultCount, count);
    // The list's count column shows the stored count.
    QCOMPARE(engines->model()->index(engine, 1).data().toString(), QString::fromLatin1(count));
}

void TestMainWindow::previewOfASelectedRow()
{
    const QString path = m_dir.filePath(QStringLiteral("page.htm"));
    QFile page(path);
    QVERIFY(page.open(QIODevice::WriteOnly));
    // A page with a title, a body colour and one linked word.
    page.write("<html><head><title>T</title></head><body bgcolor=white>\n"
               "<p>Hello <a href=\"http://example.test/x\">cats</a></p>\n</body></html>\n");
    page.close();

    ResultRow saved;
    saved.link = "http://example.test/";
    saved.savedPath = path;
    saved.value = 2;
    ResultRow count;
    count.countRow = true;
    count.link = "Google";
    ResultsModel &results = mainWindow().results();
    results.addRow(saved);
    results.addRow(count);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    auto *pane = control<QPlainTextEdit>("rePreview");

    links->selectRow(0);
    // The preview shows the body's text without markup: 'Hello cats', wrapped.
    QCOMPARE(pane->toPlainText(), QStringLiteral("Hello cats"));
    QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    QTest::mouseClick(control<QCheckBox>("cbShowLinks"), Qt::LeftButton);
    // 'Show me links' lists the page's link targets instead, one a line, unwrapped.
    QCOMPARE(pane->toPlainText(), QStringLiteral("http://example.test/x"));
    QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A count row, and any row while saving is off, leave the pane alone.
    links->selectRow(1);
    QCOMPARE(pane->toPlainText(), QStringLiteral("http://example.test/x"));
    // The links switch goes off again; with saving off, reselecting row 0 leaves the pane as it
    // was.
    QTest::mouseClick(control<QCheckBox>("cbShowLinks"), Qt::LeftButton);
    control<QCheckBox>("cbSaveResult")->setChecked(false);
    links->selectRow(0);
    QCOMPARE(pane->toPlainText(), QStringLiteral("http://example.test/x"));

    // A saved page gone since: the user hears of it, the pane stays.
    control<QCheckBox>("cbSaveResult")->setChecked(true);
    // Row 1 is selected first so that selecting row 0 after the file is removed is a change of
    // selection.
    links->selectRow(1);
    QVERIFY(QFile::remove(path));
    links->selectRow(0);
    QCOMPARE(pane->toPlainText(), QStringLiteral("http://example.test/x"));
    // One message naming the missing file; the pane keeps what it showed.
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY(MessageBox::recordedTexts().first().contains(path));
}

void TestMainWindow::largePageIsShownByItsHead()
{
    const QString largePath = m_dir.filePath(QStringLiteral("large.htm"));
    QFile large(largePath);
    QVERIFY(large.open(QIODevice::WriteOnly));
    large.write("<html><body>\n");
    // Lines are added until the file is just past previewInOnePass, so it takes the path for large
    // pages.
    for (int n = 0; large.size() <= previewInOnePass; ++n)
        large.write("line " + QByteArray::number(n) + "\n");
    large.close();
    const QString smallPath = m_dir.filePath(QStringLiteral("small.htm"));
    QFile small(smallPath);
    QVERIFY(small.open(QIODevice::WriteOnly));
    small.write("<body>small");
    small.close();

    ResultRow row;
    row.link = "http://example.test/large";
    row.savedPath = largePath;
    row.value = 2;
    mainWindow().results().addRow(row);
    row.link = "http://example.test/small";
    row.savedPath = smallPath;
    row.value = 1;
    mainWindow().results().addRow(row);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    auto *pane = control<QPlainTextEdit>("rePreview");
    auto *exportButton = control<QPushButton>("btnTxtExport");

    // While the page is worked through, the window answers a click.
    bool clickedWhileBusy = false;
    // Records whether the export button's click came while the preview was still being made.
    const QMetaObject::Connection watch =
        connect(exportButton, &QPushButton::clicked, &mainWindow(),
                [&clickedWhileBusy] { clickedWhileBusy = mainWindow().isPreviewBusy(); });
    // An empty name cancels the export the click starts, so it writes nothing.
    FileDialog::setNextFileName(QString());
    links->selectRow(0);
    // Selecting the large page starts the preview without finishing it; the pane still shows its
    // placeholder.
    QVERIFY(mainWindow().isPreviewBusy());
    QCOMPARE(pane->toPlainText(), QStringLiteral("Preview"));
    const QPoint centre = exportButton->rect().center();
    // Press and release are posted, not sent, so they wait in the queue and are handled during the
    // wait below while the preview is still in the making.
    QCoreApplication::postEvent(exportButton,
                                new QMouseEvent(QEvent::MouseButtonPress, centre,
                                                exportButton->mapToGlobal(centre), Qt::LeftButton,
                                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(exportButton,
                                new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                exportButton->mapToGlobal(centre), Qt::LeftButton,
                                                Qt::NoButton, Qt::NoModifier));
    // The wait lets the preview finish and the posted click arrive; clickedWhileBusy shows the
    // click came first.
    QTRY_VERIFY(!mainWindow().isPreviewBusy());
    disconnect(watch);
    QVERIFY(clickedWhileBusy);

    // Its head, and a note that there is more.
    const QStringList shown = pane->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), previewMaxLines + 1);
    QCOMPARE(shown.first(), QStringLiteral("line 0"));
    QCOMPARE(shown.at(previewMaxLines - 1), QStringLiteral("line %1").arg(previewMaxLines - 1));
    QCOMPARE(shown.last(), QString(previewCutNote));

    // A later selection replaces a preview still in the making.
    pane->setPlainText(QStringLiteral("Preview"));
    // Cleared first, so selecting row 0 again is a change that starts a new preview.
    links->clearSelection();
    links->selectRow(0);
    QVERIFY(mainWindow().isPreviewBusy());
    links->selectRow(1);
    // Selecting the small page ends the unfinished preview at once and shows the small page.
    QVERIFY(!mainWindow().isPreviewBusy());
    QCOMPARE(pane->toPlainText(), QStringLiteral("small"));
}

void TestMainWindow::exports()
{
    ResultRow row;
    row.link = "http://example.test/a";
    row.caption = "3";
    row.value = 3;
    mainWindow().results().addRow(row);
    control<QLineEdit>("edSearchString")->setText(QStringLiteral("cats"));

    // A name without extension; each export adds its own, '.txt' or '.html'.
    const QString base = m_dir.filePath(QStringLiteral("export"));
    FileDialog::setNextFileName(base);
    QTest::mouseClick(control<QPushButton>("btnTxtExport"), Qt::LeftButton);
    QFile text(base + QStringLiteral(".txt"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    // One link per line, ended by CR LF.
    QCOMPARE(text.readAll(), QByteArray("http://example.test/a\r\n"));

    FileDialog::setNextFileName(base);
    QTest::mouseClick(control<QPushButton>("btnHtmExport"), Qt::LeftButton);
    QFile html(base + QStringLiteral(".html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray written = html.readAll();
    // The HTML holds the search string and the link.
    QVERIFY2(written.contains("cats"), written.constData());
    QVERIFY2(written.contains("http://example.test/a"), written.constData());

    // Cancel touches nothing.
    QVERIFY(QFile::remove(base + QStringLiteral(".txt")));
    // An empty name is Cancel: the removed file is not written again.
    FileDialog::setNextFileName(QString());
    QTest::mouseClick(control<QPushButton>("btnTxtExport"), Qt::LeftButton);
    QVERIFY(!QFile::exists(base + QStringLiteral(".txt")));
}

void TestMainWindow::savedPagesFolder()
{
    const QString root = m_dir.filePath(QStringLiteral("saved"));
    // The root is set to a folder with one run folder in it.
    setSetting(&Settings::RootDir, root);
    QVERIFY(QDir().mkpath(root + QStringLiteral("/1")));

    QTest::mouseClick(control<QPushButton>("btnShowMe"), Qt::LeftButton);
    QCOMPARE(m_opened.size(), 1);
    // Explore, on the root itself.
    QCOMPARE(m_opened.first().verb, Desktop::Verb::Explore);
    QCOMPARE(m_opened.first().url, QUrl::fromLocalFile(root));

    // Answers the next question with No.
    MessageBox::setNextAnswer(QMessageBox::No);
    QTest::mouseClick(control<QPushButton>("btnDelete"), Qt::LeftButton);
    // No keeps every folder; the question was the only message.
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/1")));
    QCOMPARE(MessageBox::recordedTexts(),
             QStringList{QStringLiteral("Are you sure delete all pages?")});

    MessageBox::clearRecordedTexts();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(control<QPushButton>("btnDelete"), Qt::LeftButton);
    // Yes deletes the root with all it holds, and a second message confirms it.
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(MessageBox::recordedTexts().size(), 2);
    QCOMPARE(MessageBox::recordedTexts().at(1), QStringLiteral("All files deleted"));
}

void TestMainWindow::exportNeedsAnExistingFolder()
{
    ResultRow row;
    row.link = "http://example.test/a";
    mainWindow().results().addRow(row);
    const QString missing = m_dir.filePath(QStringLiteral("missing/export"));
    const QString good = m_dir.filePath(QStringLiteral("export-good"));

    // A folder that does not exist is refused, and the dialog asks again.
    MessageBox::clearRecordedTexts();
    // Two names queued: the first, in a folder that does not exist, is refused with a message, and
    // the dialog asks again and takes the second.
    FileDialog::setNextFileName(missing);
    FileDialog::setNextFileName(good);
    QTest::mouseClick(control<QPushButton>("btnTxtExport"), Qt::LeftButton);
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY2(MessageBox::recordedTexts().first().contains(
                 QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("missing")))),
             qPrintable(MessageBox::recordedTexts().first()));
    // The refused folder is not created.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
    QVERIFY(QFile::exists(good + QStringLiteral(".txt")));

    // Refused and then cancelled: nothing is written.
    MessageBox::clearRecordedTexts();
    // Refused, then the empty second name cancels: one message and no file.
    FileDialog::setNextFileName(missing);
    FileDialog::setNextFileName(QString());
    QTest::mouseClick(control<QPushButton>("btnHtmExport"), Qt::LeftButton);
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));

    // A file that cannot be written is reported.
    const QString folderInTheWay = m_dir.filePath(QStringLiteral("taken.txt"));
    // A folder named like the export file, so writing the file fails.
    QVERIFY(QDir().mkpath(folderInTheWay));
    MessageBox::clearRecordedTexts();
    FileDialog::setNextFileName(folderInTheWay);
    QTest::mouseClick(control<QPushButton>("btnTxtExport"), Qt::LeftButton);
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    // The message names the path that could not be written.
    QVERIFY2(MessageBox::recordedTexts().first().contains(folderInTheWay),
             qPrintable(MessageBox::recordedTexts().first()));
}

void TestMainWindow::emptyRootIsRefusedFirst_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("delete") << QByteArray("btnDelete");
    QTest::newRow("start search") << QByteArray("btnStart");
}

void TestMainWindow::emptyRootIsRefusedFirst()
{
    QFETCH(QByteArray, button);
    // An empty root; no engine ticked, so even a search that went on would ask nothing.
    setSetting(&Settings::RootDir, QString());
    tickOnly(-1);
    MessageBox::clearRecordedTexts();
    // Were a question asked, Yes would answer it.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(control<QPushButton>(button.constData()), Qt::LeftButton);
    // The refusal comes before any question or run.
    QVERIFY(!mainWindow().isRunning());
    QCOMPARE(MessageBox::recordedTexts(),
             QStringList{QStringLiteral("Root save directory is empty")});
    // The window stays on the Parameters tab.
    QCOMPARE(control<QTabWidget>("pcMain")->currentIndex(), 0);
}

void TestMainWindow::keyboardAlone()
{
    const QString pagePath = m_dir.filePath(QStringLiteral("keys.htm"));
    QFile page(pagePath);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<body>typed");
    page.close();
    ResultRow row;
    row.link = "http://example.test/keys";
    row.savedPath = pagePath;
    mainWindow().results().addRow(row);

    mainWindow().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
    // Presses Tab from the focused widget, or the window when none has focus, up to 40 times, and
    // tells whether the target got the focus.
    const auto tabTo = [](QWidget *target) {
        for (int presses = 0; presses < 40 && QApplication::focusWidget() != target; ++presses)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : &mainWindow(),
                            Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };

    // The engine list: reached by Tab, ticked with Space, edited with Enter.
    auto *engines = control<QTableView>("lvEngines");
    QVERIFY(tabTo(engines));
    // Down moves to a row and selects it.
    QTest::keyClick(engines, Qt::Key_Down);
    const int engine = engines->currentIndex().row();
    QVERIFY(engines->selectionModel()->isRowSelected(engine));
    const bool ticked = mainWindow().engines().engine(engine).ticked;
    // Space flips that row's tick.
    QTest::keyClick(engines, Qt::Key_Space);
    QCOMPARE(mainWindow().engines().engine(engine).ticked, !ticked);
    setNextInputQueryAnswer(QStringLiteral("7"));
    // Return opens the count editor, answered with 7.
    QTest::keyClick(engines, Qt::Key_Return);
    QCOMPARE(mainWindow().engines().engine(engine).resultCount, QByteArray("7"));

    // A button is pressed by Enter.
    auto *showMe = control<QPushButton>("btnShowMe");
    QVERIFY(tabTo(showMe));
    // Return on a focused button clicks it; btnShowMe explores the root.
    QTest::keyClick(showMe, Qt::Key_Return);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().verb, Desktop::Verb::Explore);

    // The results list: reached by Tab with its row selected and previewed,
    // opened with Enter.
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QVERIFY(tabTo(links));
    // Reaching the results list by Tab selects its first row and previews it.
    QVERIFY(links->selectionModel()->isRowSelected(0));
    QCOMPARE(control<QPlainTextEdit>("rePreview")->toPlainText(), QStringLiteral("typed"));
    // Return opens the row's link, as the box for saved pages is not ticked.
    QTest::keyClick(links, Qt::Key_Return);
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(m_opened.last().url.toString(), QStringLiteral("http://example.test/keys"));
}

void TestMainWindow::focusIsInTheSearchStringAtStart()
{
    mainWindow().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
    // The search string field holds the focus when the window first becomes active.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("edSearchString"));
    // Neither list shows the frame of the focus it does not have.
    for (const char *name : {"lvEngines", "lvLinks"})
        QVERIFY2(!control<QWidget>(name)
                      ->findChild<QWidget *>(QStringLiteral("focusFrame"))
                      ->isVisible(),
                 name);
}

void TestMainWindow::keysStartAndStop_data()
{
    QTest::addColumn<QByteArray>("field"); // where the key is pressed
    QTest::addColumn<int>("key");
    QTest::newRow("Enter in the search string")
        << QByteArray("edSearchString") << int(Qt::Key_Return);
    QTest::newRow("Enter in the required words") << QByteArray("edWordsOk") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the forbidden words")
        << QByteArray("edWordsBad") << int(Qt::Key_Enter);
    // F5 starts a run from a list as well, on either tab.
    QTest::newRow("F5 in the engine list") << QByteArray("lvEngines") << int(Qt::Key_F5);
    QTest::newRow("F5 on the Search tab") << QByteArray("lvLinks") << int(Qt::Key_F5);
}

void TestMainWindow::keysStartAndStop()
{
    QFETCH(QByteArray, field);
    QFETCH(int, key);
    TestHttpServer server;
    TestHttpServer::Response silent;
    silent.silent = true;
    server.route("/search", silent);
    tickOnly(0);
    useServerAsProxy(server);
    QSignalSpy received(&server, &TestHttpServer::requestReceived);
    // While idle, Escape stops nothing and the start buttons are the default.
    QVERIFY(control<QPushButton>("btnStart")->isDefault());
    QVERIFY(control<QPushButton>("Button1")->isDefault());

    mainWindow().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
    // Escape while idle leaves the stop flag down.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!mainWindow().runState().StopFlag);
    auto *target = control<QWidget>(field.constData());
    control<QTabWidget>("pcMain")->setCurrentIndex(field == "lvLinks" ? 1 : 0);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // The text fields get a search string; the lists need none.
    if (auto *line = qobject_cast<QLineEdit *>(target))
        line->setText(QStringLiteral("cats"));

    QTest::keyClick(target, Qt::Key(key));
    QTRY_COMPARE(received.size(), 1);
    QVERIFY(mainWindow().isRunning());
    // During a run the start buttons are no longer default.
    QVERIFY(!control<QPushButton>("btnStart")->isDefault());
    // A second F5 during the run starts nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QVERIFY(mainWindow().isRunning());

    // Escape stops the run, raising the flag, after one request only, and the start buttons are
    // default again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!mainWindow().isRunning());
    QVERIFY(mainWindow().runState().StopFlag);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(control<QPushButton>("btnStart")->isDefault());
}

void TestMainWindow::ctrlOOpensARun()
{
    const QString folder = m_dir.filePath(QStringLiteral("no-run"));
    // A folder without a manifest.
    QVERIFY(QDir().mkpath(folder));
    mainWindow().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
    FileDialog::setNextFileName(folder);
    // Ctrl+O from the focused widget opens the list of runs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    // The list of runs, and the folder picker beside it.
    QDialog *list = runList();
    QVERIFY(list);
    QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("btnOtherFolder")),
                      Qt::LeftButton);
    // The folder picked through the list cannot be opened: one message starting with the open
    // failure's words.
    QCOMPARE(MessageBox::recordedTexts().size(), 1);
    QVERIFY2(
        MessageBox::recordedTexts().constFirst().startsWith(QStringLiteral("Cannot open the run ")),
        qPrintable(MessageBox::recordedTexts().constFirst()));
}

void TestMainWindow::spaceTicksAnEngineInAnyColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("on the name") << int(EngineTableModel::NameColumn);
    QTest::newRow("on the count") << int(EngineTableModel::CountColumn);
}

void TestMainWindow::spaceTicksAnEngineInAnyColumn()
{
    QFETCH(int, column);
    auto *engines = control<QTableView>("lvEngines");
    mainWindow().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
    engines->setFocus();
    QTRY_VERIFY(engines->hasFocus());
    // The list shows that it holds the focus.
    QTRY_VERIFY(engines->findChild<QWidget *>(QStringLiteral("focusFrame"))->isVisible());
    // Row 2 is made current in the chosen column.
    engines->setCurrentIndex(engines->model()->index(2, column));
    const auto ticks = [] {
        QList<bool> all;
        for (int row = 0; row < mainWindow().engines().rowCountAll(); ++row)
            all.append(mainWindow().engines().engine(row).ticked);
        return all;
    };
    const QList<bool> before = ticks();
    const bool ticked = before.at(2);
    // Space flips row 2 wherever the current cell is; three presses leave it flipped once.
    QTest::keyClick(engines, Qt::Key_Space);
    QCOMPARE(mainWindow().engines().engine(2).ticked, !ticked);
    QTest::keyClick(engines, Qt::Key_Space);
    QCOMPARE(mainWindow().engines().engine(2).ticked, ticked);
    QTest::keyClick(engines, Qt::Key_Space);
    // Only that row.
    QList<bool> expected = before;
    expected[2] = !ticked;
    // No other row changed.
    QCOMPARE(ticks(), expected);

    control<QLineEdit>("edSearchString")->setFocus();
    // With the focus elsewhere, the list's focus frame hides.
    QTRY_VERIFY(!engines->findChild<QWidget *>(QStringLiteral("focusFrame"))->isVisible());
}

void TestMainWindow::userEnginesAreMarked()
{
    // The user's engine under a built-in engine's name, so that only the
    // kind of row tells them apart.
    EngineTableModel &model = mainWindow().engines();
    // A copy of row 0, with the same name and another query prefix, appended as the user's.
    EngineRow mine = model.engine(0);
    mine.queryPrefix = "http://search.example/?q=";
    model.appendEngines({mine});
    auto *engines = control<QTableView>("lvEngines");
    const int row = model.rowCountAll() - 1;
    const auto tipOf = [engines](int at) {
        const QPoint point = rowRect(engines, at).center();
        QHelpEvent help(QEvent::ToolTip, point, engines->viewport()->mapToGlobal(point));
        QApplication::sendEvent(engines->viewport(), &help);
        QLabel *tip = visibleToolTip();
        return tip ? shownToolTip(tip->text()) : QString();
    };
    // The built-in row has no tooltip; the user's row reads 'Your engine'.
    QCOMPARE(tipOf(0), QString());
    QCOMPARE(tipOf(row), QStringLiteral("Your engine"));
    QToolTip::hideText();

    // In the list itself: the name is drawn otherwise (in italics).
    const auto drawn = [engines](const QModelIndex &index) {
        // Paints the name cell with the view's delegate into a white image of 160 by 20.
        QImage image(160, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(engines);
        option.font = engines->font();
        option.rect = image.rect();
        engines->itemDelegate()->paint(&painter, option, index);
        return image;
    };
    // Drawing one cell twice gives the same picture, so the difference below comes from the row's
    // kind alone.
    QCOMPARE(drawn(model.index(0, 0)), drawn(model.index(0, 0)));
    QVERIFY(drawn(model.index(row, 0)) != drawn(model.index(0, 0)));
}

void TestMainWindow::helpWindowShowsTheReadme()
{
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    // An empty working folder, so no help file is found and the help window opens instead.
    QVERIFY(QDir::setCurrent(work.path()));
    control<QAction>("Helpindex1")->trigger();
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(m_opened.isEmpty());
    auto *help = mainWindow().findChild<QDialog *>(QStringLiteral("frmHelp"));
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    // The help window is not modal.
    QVERIFY(!help->isModal());
    auto *browser = help->findChild<QTextBrowser *>();
    QVERIFY(browser);

    // The README as a page: headings and text, not the markdown's marks.
    const QString shown = browser->toPlainText();
    for (const QString &text :
         {QStringLiteral("Korvanel is a desktop meta-search tool."),
          QStringLiteral("Using Korvanel"), QStringLiteral("Coming back to a run"),
          QStringLiteral("korvanel-cli")})
        QVERIFY2(shown.contains(text), qPrintable(text));
    QVERIFY(!shown.contains(QStringLiteral("## ")));
    QVERIFY(browser->toHtml().contains(QStringLiteral("<h2")));
    // With its pictures.
    for (const char *picture : {"docs/screenshot-search.png", "docs/screenshot-search-dark.png"}) {
        // Images are loaded through the browser's resource loading and must decode.
        const QVariant image =
            browser->loadResource(QTextDocument::ImageResource, QUrl(QLatin1String(picture)));
        QVERIFY2(!QImage::fromData(image.toByteArray()).isNull(), picture);
    }

    // Asked again, the same window comes back rather than a second one.
    help->close();
    // The second trigger shows the same dialog; only one exists.
    control<QAction>("Helpindex1")->trigger();
    QCOMPARE(mainWindow().findChildren<QDialog *>(QStringLiteral("frmHelp")).size(), 1);
    QVERIFY(help->isVisible());
    // Links to the web go to the browser.
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.org/docs")));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().url, QUrl(QStringLiteral("https://example.org/docs")));
    help->close();
}

void TestMainWindow::stripsFollowThePalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestMainWindow::stripsFollowThePalette()
{
    QFETCH(bool, dark);
    // Puts the application palette back when the test returns.
    PaletteGuard guard;
    QPalette light = QApplication::palette();
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, Qt::black);
    // A theme changed while the program runs, as a desktop's switch does.
    QApplication::setPalette(dark ? darkPalette() : light);
    // The strip colour on a light theme; on the dark one any other colour passes.
    const QColor sky(0x87, 0xce, 0xeb);
    auto *strip = control<QWidget>("statusStrip");
    // Palette changes reach widgets through events, hence the waits.
    if (dark)
        QTRY_VERIFY(strip->palette().color(QPalette::Window) != sky);
    else
        QTRY_COMPARE(strip->palette().color(QPalette::Window), sky);
    // The settings dialog's strips come from the same place.
    program.settingsDialog().show();
    // The settings dialog is shown so its strips have their final palette.
    QVERIFY(QTest::qWaitForWindowExposed(&program.settingsDialog()));

    QList<QWidget *> strips;
    for (const char *name : {"enginesTitle", "searchTitle", "wordsOkStrip", "wordsBadTitle",
                             "mainTitle", "pagesTitle", "statusStrip"})
        strips.append(control<QWidget>(name));
    for (const char *name : {"proxyHeader", "programTitle", "miscTitle"})
        strips.append(program.settingsDialog().findChild<QWidget *>(QLatin1String(name)));
    for (QWidget *widget : std::as_const(strips)) {
        QVERIFY(widget);
        // Each strip fills its own background.
        QVERIFY(widget->autoFillBackground());
        // The strip and what it holds (labels, check boxes) read well.
        QList<QWidget *> parts = widget->findChildren<QWidget *>();
        parts.prepend(widget);
        for (QWidget *part : std::as_const(parts)) {
            // The strip's ground against the foreground of the strip and of each child; the ratio
            // must reach 4.5.
            const QColor ground = widget->palette().color(QPalette::Window);
            const QColor text = part->palette().color(part->foregroundRole());
            const double ratio = contrastRatio(text, ground);
            QVERIFY2(ratio >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 on %3, %4")
                                    .arg(part->objectName(), text.name(), ground.name())
                                    .arg(ratio)));
        }
        // A deep sky on a dark theme, the light one on a light theme.
        QCOMPARE(widget->palette().color(QPalette::Window).lightness() < 128, dark);
    }
    // What is drawn, too: the status line's text stands out from its ground.
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    QTRY_VERIFY(strip->isVisible());
    const QImage drawn = strip->grab().toImage();
    // A pixel from the grabbed strip's top row matches the palette's window colour, so the drawing
    // uses it.
    const QColor ground = drawn.pixelColor(drawn.width() / 2, 1);
    QCOMPARE(ground.rgb(), strip->palette().color(QPalette::Window).rgb());

    // The filter's hint reads on its ground, and looks unlike typed text;
    // as drawn, its strongest pixels stand out as much.
    auto *filter = control<QLineEdit>("edFilter");
    const QColor base = filter->palette().color(QPalette::Base);
    const auto hintContrast = [filter, &base] {
        return contrastRatio(filter->palette().color(QPalette::PlaceholderText), base);
    };
    // The placeholder reaches 3 against the field's ground but stays below typed text.
    QTRY_VERIFY2(hintContrast() >= 3.0, qPrintable(QString::number(hintContrast())));
    QVERIFY(hintContrast() < contrastRatio(filter->palette().color(QPalette::Text), base));
    // The field is empty, so the placeholder is what is drawn.
    QVERIFY(filter->text().isEmpty());
    const QImage box = filter->grab().toImage();
    double strongest = 0;
    // Four pixels are left out at each edge, away from the frame; the strongest pixel of the hint
    // must reach 3.
    for (int y = 4; y < box.height() - 4; ++y) {
        for (int x = 4; x < box.width() - 4; ++x)
            strongest = std::max(strongest, contrastRatio(box.pixelColor(x, y), base));
    }
    QVERIFY2(strongest >= 3.0, qPrintable(QString::number(strongest)));
    program.settingsDialog().hide();
}

void TestMainWindow::textsFitTheirPlaces()
{
    // The widest texts of the first two columns, and a count row.
    ResultRow row;
    // The smallest and largest 32-bit values are the widest texts of the value column.
    row.caption = "-2147483648";
    row.value = std::numeric_limits<qint32>::min();
    row.status = ResultRow::Red;
    row.link = "http://example.test/";
    mainWindow().results().addRow(row);
    row.caption = "2147483647";
    row.value = std::numeric_limits<qint32>::max();
    row.status = ResultRow::Green;
    mainWindow().results().addRow(row);
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    auto *links = control<QTableView>("lvLinks");
    QTRY_VERIFY(links->isVisible());
    QHeaderView *header = links->horizontalHeader();

    const QSize frame = mainWindow().frameGeometry().size() - mainWindow().size();
    // At the minimum and at a larger outer size.
    for (const QSize size : {QSize(700, 400), QSize(1100, 700)}) {
        mainWindow().resize(size - frame);
        QTRY_COMPARE(mainWindow().frameGeometry().size(), size);
        for (const auto set : {ResultsModel::StartUpCaptions, ResultsModel::SearchCaptions,
                               ResultsModel::CountCaptions}) {
            // Each set of captions the list uses: at start, after a search and after a count.
            mainWindow().results().setCaptionSet(set);
            for (const int column :
                 {int(ResultsModel::CaptionColumn), int(ResultsModel::SizeColumn)}) {
                const QString where = QStringLiteral("column %1, captions %2, %3 wide")
                                          .arg(column)
                                          .arg(int(set))
                                          .arg(size.width());
                // The header's caption fits its section.
                QVERIFY2(header->sectionSizeHint(column) <= header->sectionSize(column),
                         qPrintable(where));
                for (int r = 0; r < links->model()->rowCount(); ++r) {
                    // The cell's text and mark, and the grid line beside them.
                    const QModelIndex cell = links->model()->index(r, column);
                    // Each cell fits with one pixel more for the grid line.
                    QVERIFY2(links->sizeHintForIndex(cell).width() + 1 <=
                                 header->sectionSize(column),
                             qPrintable(where));
                }
            }
        }
    }
}

void TestMainWindow::captionsFitTheirBoxes()
{
    // The real boxes, this once.
    MessageBox::setTestMode(false);
    int width = 0;
    int needed = 0;
    // Lets the box lay out, takes its width and the width its title needs, and closes it.
    const auto measure = [&width, &needed](QWidget *box) {
        QTest::qWait(0);
        width = box->width();
        needed = captionWidth(box->windowTitle());
        box->close();
    };

    // The message box of a short text: yes to the question, then the box
    // that tells "All files deleted".
    const QString root = m_dir.filePath(QStringLiteral("captions"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/1")));
    setSetting(&Settings::RootDir, root);
    // The question's handler queues the handler for the box that follows before clicking Yes, so
    // the 'All files deleted' box is the one measured.
    whenModal([&measure](QWidget *question) {
        whenModal(measure);
        static_cast<QMessageBox *>(question)->button(QMessageBox::Yes)->click();
    });
    mainWindow().btnDeleteClick();
    // Deleting removed the root.
    QVERIFY(!QFileInfo::exists(root));
    // A positive need shows a box was measured.
    QVERIFY(needed > 0);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));

    // The count editor.
    auto *engines = control<QTableView>("lvEngines");
    engines->selectRow(0);
    width = needed = 0;
    // The count editor opened on the selected row is measured and closed, which leaves the count
    // as it was.
    whenModal(measure);
    mainWindow().lvEnginesDblClick();
    QVERIFY(needed > 0);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    QCOMPARE(mainWindow().engines().engine(0).resultCount, QByteArray("10"));
}

void TestMainWindow::initialClientArea()
{
    // Below the menu bar, before any frame is added around it.
    LiveSettings settings;
    TfrmMain window(settings);
    window.layout()->activate();
    QCOMPARE(window.centralWidget()->size(), QSize(698, 359));
}

// The report of a count: a mark and a tooltip on the engine that gave
// nothing, the summary in the status line, no message box; an unreachable
// proxy ends on the summary too, not on "Connecting".
void TestMainWindow::engineReportWithoutMessages()
{
    TestHttpServer server;
    // Row 0's count page gives a total of 42.
    server.route("/search", {200, {}, "<p>Results <b>1</b> - <b>5</b> of about <b>42</b> for <b>"});
    server.route("/yandsearch", {429, {}, "slow down"});
    EngineTableModel &engines = mainWindow().engines();
    // Only rows 0 and 1 ticked.
    for (int row = 0; row < engines.rowCountAll(); ++row)
        engines.setTicked(row, row < 2);
    useServerAsProxy(server);
    // The icon's cache key tells whether the icon was replaced.
    const auto icon = [&engines](int row) {
        return qvariant_cast<QIcon>(engines.index(row, 0).data(Qt::DecorationRole)).cacheKey();
    };
    const qint64 engineIcon = icon(0);
    control<QLineEdit>("edSearchString")->setText(QStringLiteral("cats"));

    QTest::mouseClick(control<QPushButton>("btnTest"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    // Transfer events still queued at the end must not cover the summary.
    QTest::qWait(100);
    // The summary names the refusing engine; no message box.
    QCOMPARE(control<QLabel>("lbStatus")->text(),
             QStringLiteral("2 engines asked: 1 answered, 1 total; Yandex: refused by the engine "
                            "(HTTP 429)"));
    QCOMPARE(shownToolTip(control<QLabel>("lbStatus")->toolTip()),
             control<QLabel>("lbStatus")->text());
    const QString answered = engines.index(0, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(answered.startsWith(QStringLiteral("Google: HTTP 200, ")), qPrintable(answered));
    // The answering engine's tooltip ends with its query URL on a new line.
    QVERIFY(answered.contains(QStringLiteral("\nhttp://www.google.com/search?q=")));
    QCOMPARE(icon(0), engineIcon);
    QVERIFY(engines.index(1, 1)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("refused by the engine (HTTP 429)")));
    QVERIFY(icon(1) != engineIcon);
    // An engine not asked has no tooltip.
    QVERIFY(engines.index(2, 0).data(Qt::ToolTipRole).isNull());

    // Nothing reachable: the next command clears the marks and ends on its summary.
    // The proxy is named as what refused, and no engine is blamed.
    const QByteArray refusing = TestHttpServer::refusingUrl();
    const QString port =
        QString::fromLatin1(refusing.mid(refusing.lastIndexOf(':') + 1).chopped(1));
    setSetting(&Settings::ProxyPort, port);
    // Only row 0 ticked.
    tickOnly(0);
    QTest::mouseClick(control<QPushButton>("btnTest"), Qt::LeftButton);
    QTRY_VERIFY(!mainWindow().isRunning());
    QCOMPARE(control<QLabel>("lbStatus")->text(),
             QStringLiteral("1 engine asked: 0 answered, 0 totals; proxy 127.0.0.1:%1 refused the "
                            "connection")
                 .arg(port));
    // The marks of the first count are cleared: row 1 has no tooltip and its icon is back; row 0
    // is now marked.
    QVERIFY(engines.index(1, 0).data(Qt::ToolTipRole).isNull());
    QCOMPARE(icon(1), engineIcon);
    QVERIFY(icon(0) != engineIcon);
}

void TestMainWindow::screenshots()
{
    // Pictures of the windows for the documentation, made on request.
    const QString folder = qEnvironmentVariable("KORVANEL_SCREENSHOTS");
    // Skipped unless the environment variable names a folder.
    if (folder.isEmpty())
        QSKIP("set KORVANEL_SCREENSHOTS to a folder to make the pictures");
    QDir().mkpath(folder);
    // The default root, so pictures show what a user would see.
    setSetting(&Settings::RootDir, SettingsStore::defaults().RootDir);
    // Rows for every status and for the widest values.
    ResultRow row;
    row.link = "http://example.test/cats.html";
    row.caption = "12";
    row.value = 12;
    row.status = ResultRow::Green;
    row.size = "14";
    row.engine = "Google";
    row.httpStatus = 200;
    mainWindow().results().addRow(row);
    row.link = "http://example.test/dogs.html";
    row.caption = "3";
    row.value = 3;
    row.status = ResultRow::Yellow;
    row.size = "7";
    row.engine = "AltaVista";
    mainWindow().results().addRow(row);
    // The widest texts of their columns.
    row.link = "http://example.test/birds.html";
    row.caption = "2147483647";
    row.value = std::numeric_limits<qint32>::max();
    row.status = ResultRow::Green;
    row.size = "Download";
    row.engine = "Google";
    mainWindow().results().addRow(row);
    // Rows without a page say why.
    row.link = "http://example.test/gone.html";
    row.caption = "0";
    row.value = 0;
    row.status = ResultRow::Red;
    row.httpStatus = 404;
    mainWindow().results().addRow(row);
    row.link = "http://example.test/slow.html";
    row.httpStatus = 0;
    row.reason = "HEAD failed: time-out";
    row.engine = "Yandex";
    mainWindow().results().addRow(row);
    // Outer sizes, frame included.
    const QSize frame = mainWindow().frameGeometry().size() - mainWindow().size();
    // Both pages at the minimum and at a larger outer size.
    for (const QSize size : {QSize(700, 400), QSize(1100, 700)}) {
        mainWindow().resize(size - frame);
        QTRY_COMPARE(mainWindow().frameGeometry().size(), size);
        const QString tag = size.width() == 700 ? QStringLiteral("min") : QStringLiteral("big");
        for (int page = 0; page < 2; ++page) {
            control<QTabWidget>("pcMain")->setCurrentIndex(page);
            QTest::qWait(50);
            mainWindow().grab().save(
                QStringLiteral("%1/%2-%3.png")
                    .arg(folder,
                         page == 0 ? QStringLiteral("parameters") : QStringLiteral("search"), tag));
        }
    }
    {
        // The same window in a dark theme.
        PaletteGuard guard;
        // The dark theme ends with the block, when the guard puts the palette back.
        QApplication::setPalette(darkPalette());
        mainWindow().resize(QSize(700, 400) - frame);
        QTRY_COMPARE(mainWindow().frameGeometry().size(), QSize(700, 400));
        for (int page = 0; page < 2; ++page) {
            control<QTabWidget>("pcMain")->setCurrentIndex(page);
            QTest::qWait(50);
            mainWindow().grab().save(QStringLiteral("%1/%2-min-dark.png")
                                         .arg(folder, page == 0 ? QStringLiteral("parameters")
                                                                : QStringLiteral("search")));
        }
    }
    program.settingsDialog().adjustSize();
    program.settingsDialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.settingsDialog()));
    program.settingsDialog().grab().save(folder + QStringLiteral("/settings.png"));
    program.settingsDialog().hide();
    program.aboutBox().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.aboutBox()));
    program.aboutBox().grab().save(folder + QStringLiteral("/about.png"));
    program.aboutBox().hide();

    // The list of runs, with one that cannot tell its date.
    setSetting(&Settings::RootDir, m_dir.filePath(QStringLiteral("found")));
    QDir(m_dir.filePath(QStringLiteral("found"))).removeRecursively();
    // Start times relative to now, so the list shows recent dates.
    const QDateTime started = QDateTime::currentDateTimeUtc().addDays(-3);
    writeRun(1, started, "bowl, dog", {"http://example.test/1"});
    writeRun(2, started.addSecs(3600 * 5), "cats and kittens", {"http://example.test/2"});
    writeRun(3, started.addDays(2), "the largest cat breeds in the world",
             {"http://example.test/3"});
    // A fourth folder without manifest.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("found/4"))));
    control<QAction>("Openrun1")->trigger();
    QDialog *runs = runList();
    QVERIFY(runs);
    QVERIFY(QTest::qWaitForWindowExposed(runs));
    runs->grab().save(folder + QStringLiteral("/open-run.png"));
    runs->reject();
    setSetting(&Settings::RootDir, SettingsStore::defaults().RootDir);

    // The engine report: one engine answers, one refuses. The marks on the
    // Parameters tab above the summary on the Search tab, in one picture.
    TestHttpServer server;
    server.route("/search", {200,
                             {},
                             "<body><p class=g><a href=\"http://example.test/cats.html\">Cats</a>"
                             "<p class=g><a href=\"http://example.test/kittens.html\">Kittens</a>"
                             "</body>"});
    server.route("/yandsearch", {429, {}, "Too Many Requests"});
    server.route("/cats.html", {200, {}, "<html><body>A cat, and a cat, and a cat.</body></html>"});
    server.route("/kittens.html", {200, {}, "<html><body>A cat with kittens.</body></html>"});
    useServerAsProxy(server);
    // Only rows 0 and 1 ticked; saving is off.
    for (int engineRow = 0; engineRow < mainWindow().engines().rowCountAll(); ++engineRow)
        mainWindow().engines().setTicked(engineRow, engineRow < 2);
    control<QCheckBox>("cbSaveResult")->setChecked(false);
    control<QLineEdit>("edSearchString")->setText(QStringLiteral("cats"));
    control<QLineEdit>("edWordsOk")->setText(QStringLiteral("cat"));
    // Wide enough for the whole summary.
    mainWindow().resize(QSize(900, 400) - frame);
    QTRY_COMPARE(mainWindow().frameGeometry().size(), QSize(900, 400));
    mainWindow().btnStartClick();
    QTRY_VERIFY(!mainWindow().isRunning());
    QTest::qWait(100);
    control<QTabWidget>("pcMain")->setCurrentIndex(0);
    QTest::qWait(50);
    QPixmap parameters = mainWindow().grab();
    {
        // The refusing engine's tooltip, as hovering its row shows it.
        auto *list = control<QTableView>("lvEngines");
        // The tooltip is shown by hand near row 1 and painted onto the picture, as grab does not
        // take the tooltip window.
        const QPoint at = rowRect(list, 1).center() + QPoint(10, 12);
        QToolTip::showText(list->viewport()->mapToGlobal(at),
                           mainWindow().engines().index(1, 0).data(Qt::ToolTipRole).toString(),
                           list);
        const auto shownTip = [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    return widget;
            }
            return static_cast<QWidget *>(nullptr);
        };
        QTRY_VERIFY(shownTip());
        QWidget *tip = shownTip();
        QPainter painter(&parameters);
        painter.drawPixmap(list->viewport()->mapTo(&mainWindow(), at), tip->grab());
        QToolTip::hideText();
    }
    control<QTabWidget>("pcMain")->setCurrentIndex(1);
    QTest::qWait(50);
    const QPixmap search = mainWindow().grab();
    // Parameters above Search in one image.
    QPixmap report(parameters.width(), parameters.height() + search.height());
    report.fill(Qt::white);
    {
        QPainter painter(&report);
        painter.drawPixmap(0, 0, parameters);
        painter.drawPixmap(0, parameters.height(), search);
    }
    report.save(folder + QStringLiteral("/engine-report.png"));

    // The engine dialog, its Try pane filled from a page whose links go
    // through a redirector.
    QByteArray page = "<html><body><p>About <b>1,230</b> results</p><div class=results>";
    for (const char *site : {"cats.example/care", "vets.example/cats", "shelter.example/adopt",
                             "wiki.example/Cat", "breeds.example/list", "photos.example/cats"})
        page += QByteArray("<a class=result href=\"/l/?uddg=https%3A%2F%2F") +
                QByteArray(site).replace("/", "%2F") + "&rut=5e1\">" + site + "</a>";
    page += "<a class=result href=\"/about\">About</a></div></body></html>";
    server.route("/html/", {200, {{"Content-Type", "text/html"}}, page});
    control<QAction>("AddEngine1")->trigger();
    auto *dialog = mainWindow().findChild<TfrmEngine *>();
    QVERIFY(dialog);
    const auto set = [dialog](const char *name, const char *value) {
        dialog->findChild<QLineEdit *>(QLatin1String(name))->setText(QString::fromUtf8(value));
    };
    set("edName", "Redirecting engine");
    set("edQueryPrefix", "http://search.example/html/?q=");
    set("edCountKey", "&n=");
    set("edLinkPattern", "class=results*class=result href=\"#\"*</div>");
    set("edTotalPattern", "About*<b>#</b>*results");
    set("edLinkParameter", "uddg");
    dialog->findChild<QCheckBox *>(QStringLiteral("cbRelativeLinks"))->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->btnFetchClick();
    QTRY_VERIFY(!dialog->isFetching());
    QTRY_COMPARE(dialog->findChild<QListWidget *>(QStringLiteral("lwLinks"))->count(), 7);
    dialog->grab().save(folder + QStringLiteral("/engine-dialog.png"));
    dialog->reject();
    QTRY_VERIFY(!mainWindow().findChild<TfrmEngine *>());

    // The catalogue on an engine that needs a key.
    control<QAction>("actAddFromCatalogue")->trigger();
    auto *catalogue = mainWindow().findChild<QDialog *>(QStringLiteral("frmCatalogue"));
    QVERIFY(catalogue);
    auto *presets = catalogue->findChild<QListWidget *>(QStringLiteral("lwPresets"));
    // A preset chosen from the catalogue by its exact name.
    presets->setCurrentItem(
        presets->findItems(QStringLiteral("Brave Search"), Qt::MatchExactly).value(0));
    QVERIFY(QTest::qWaitForWindowExposed(catalogue));
    catalogue->grab().save(folder + QStringLiteral("/catalogue.png"));
    catalogue->reject();

    // The check: an engine of the user's that answers, one whose host is
    // gone, one without its key, and a built-in engine that refuses.
    EngineRow local;
    local.name = "Local search";
    local.queryPrefix = server.url("/html/?q=");
    local.linkPattern = "class=results*class=result href=\"#\"*</div>";
    local.totalPattern = "About*<b>#</b>*results";
    local.linkParameter = "uddg";
    local.relativeLinks = true;
    local.resultCount = "10";
    local.maximumCount = "100";
    // Rows built from the local engine: one on the server, one on a host that is gone, one with a
    // key template.
    EngineRow gone = local;
    gone.name = "Moved away";
    gone.queryPrefix = "http://moved.example/search?q=";
    EngineRow keyed = local;
    keyed.name = "Keyed";
    keyed.queryPrefix.clear();
    keyed.urlTemplate = "https://api.example/search?key={secret:keyed}&q={query}";
    EngineTableModel &engines = mainWindow().engines();
    const int first = engines.rowCountAll();
    engines.appendEngines({local, gone, keyed});
    for (int engineRow = 0; engineRow < engines.rowCountAll(); ++engineRow)
        engines.setTicked(engineRow, engineRow == 1 || engineRow >= first);
    control<QAction>("actCheckEngines")->trigger();
    auto *check = mainWindow().findChild<TfrmEngineCheck *>();
    QVERIFY(check);
    QTRY_VERIFY(!check->isChecking());
    QVERIFY(QTest::qWaitForWindowExposed(check));
    check->grab().save(folder + QStringLiteral("/engine-check.png"));
    check->reject();

    // A stopped run: the rows Stop cut, the words beside the bars that stay.
    control<QCheckBox>("cbSaveResult")->setChecked(true);
    control<QLineEdit>("edSearchString")->setText(QStringLiteral("cats"));
    mainWindow().resize(QSize(900, 400) - frame);
    TestHttpServer stopped;
    // A run stopped with eight connections.
    runAndStop(stopped, 8);
    QTest::qWait(100);
    mainWindow().grab().save(folder + QStringLiteral("/search-stopped.png"));
}

// Creates the QApplication and runs every slot; the moc file supplies the Q_OBJECT code for a
// class defined in this .cpp.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
