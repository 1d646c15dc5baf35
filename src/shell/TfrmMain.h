#pragma once

#include "engines/EngineReport.h"
#include "search/RunHost.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class EngineTableModel;
struct EngineRow;
class HttpClient;
class LiveSettings;
class QFocusEvent;
class QCheckBox;
class QKeyEvent;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QProgressBar;
class QTableView;
class PreviewJob;
class QTimer;
class ResultsModel;
class ResultsOrder;
class SecretStore;
class SearchRun;
struct RunState;
class StatusLine;
class QAction;
class TfrmAbout;
class TfrmHelp;
class TfrmSettings;
struct RunManifest;
struct WindowMemory;
namespace Ui {
class TfrmMain;
}

// The main window. Its controls, laid out in TfrmMain.ui, hold the options of
// a search (the form's buttons are auto-default, so Enter presses a focused
// one as Space does, and its edits fill their own ground as they have no
// frame); the handlers are its methods. It is the window around the search
// run and the result count, handing them the options of its controls and the
// live settings as they stand when the run reads them. It owns the about box
// and the settings dialog, hidden between their showings.
class TfrmMain : public QMainWindow, public RunHost
{
    Q_OBJECT

public:
    // The settings must outlive the window.
    explicit TfrmMain(LiveSettings &settings, QWidget *parent = nullptr);
    ~TfrmMain() override;

    HttpClient &asker() { return *nmAsker; }
    const RunState &runState() const;
    EngineTableModel &engines() { return *m_engines; }
    ResultsModel &results() { return *m_results; }
    // Whether a search run or a result count is in progress.
    bool isRunning() const;
    // Whether a large page is still being made ready for the preview.
    bool isPreviewBusy() const { return m_previewJob != nullptr; }

    // What was typed and ticked, and where the window stood, kept in the
    // settings store from one session to the next.
    void recallInputs();
    void rememberInputs() const;

    // Menu commands.
    void Exit1Click();
    // Fills the results list from a run folder's manifest.
    void Openrun1Click();
    // Scores the listed rows again from their saved pages.
    void Rescore1Click();
    void Settings1Click();
    void Aboutprogramm1Click();
    void Helpindex1Click();

    // The network commands.
    void btnStartClick();
    void btnStopClick();
    void btnTestClick();

    // Enter in one of the three text fields starts a search, as the window's
    // default button would.
    void startFromField();

    // Engine list.
    void lvEnginesDblClick();
    bool lvEnginesKeyPress(const QKeyEvent &event);
    // The user's own engines, in the Engines menu and the list's context
    // menu; the built-in rows are neither edited nor removed.
    void AddEngine1Click();
    void EditEngine1Click();
    void RemoveEngine1Click();
    // An engine of the catalogue, through the engine dialog.
    void AddFromCatalogueClick();
    // Asks each ticked engine one probe search, in a dialog of its own; the
    // list is marked as a command's report marks it.
    void CheckEnginesClick();

    // Results list, preview and saved pages.
    void lvLinksDblClick();
    bool lvLinksKeyPress(const QKeyEvent &event);
    void lvLinksSelectItem();
    void cbShowLinksClick();
    void cbSaveResultClick();
    void btnTxtExportClick();
    void btnHtmExportClick();
    void btnShowMeClick();
    void btnDeleteClick();
    // The "engines failed" link of the Search tab: the engine report of the
    // list shown, one line per engine.
    void lbEngineFailuresClick();

    // A command that took at least this long and ends while the window is not
    // active says so on the desktop.
    void setNoticeAfter(int milliseconds) { m_noticeAfter = milliseconds; }
    // A click on a column's header sorts by it, a second click the other
    // way round, a third goes back to the list's own order.
    void lvLinksHeaderClick(int column);
    // The commands on one row, in the list's context menu.
    void OpenLink1Click();
    void OpenSavedPage1Click();
    void ShowInFolder1Click();
    void CopyLink1Click();
    void CopySavedPath1Click();
    // The row's link sized, downloaded, saved and scored once more, as a run
    // screens a link, into the same row.
    void ScreenAgain1Click();

    // RunHost
    SearchOptions currentOptions() const override;
    const Settings &currentSettings() const override;
    void lockWindow(CommandKind kind) override;
    void unlockWindow() override;
    void showSearchPage() override;
    void setProgressRange(Bar bar, int maximum) override;
    void setProgressPosition(Bar bar, int position) override;
    void progressChanged(const RunProgress &progress) override;
    void showRunFolderError(const QString &folder, const QString &reason) override;
    void engineReported(const EngineReportEntry &entry) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the form cannot hold: the lists' models and columns, the sky-blue
    // grounds, and the sizes measured in the font.
    void finishParametersPage();
    void finishSearchPage();
    void bindHandlers();
    void startCommand(QCoro::Task<void> command);
    QCoro::Task<void> runToEnd(QCoro::Task<void> command);
    void commandEnded();
    QProgressBar *bar(Bar which) const;
    void previewStep();
    void showPreview();
    void writeExport(const QString &name, const QByteArray &bytes);
    // Tells the user when the root save directory is empty.
    bool refuseEmptyRoot();
    // The outer size, frame included, cannot go below 700 x 400.
    void applyMinimumOuterSize();
    void selectOnTab(QTableView *view, const QFocusEvent &event);
    // The selected row when it is one of the user's engines, else -1.
    int selectedUserEngine() const;
    void updateEngineActions();
    void openEngineDialog(int row);
    // The engine dialog on engine, kept at row, or added when row is -1.
    void showEngineDialog(int row, const EngineRow &engine);
    // Rescore is offered while the list holds saved pages and no command runs.
    void updateRescore();
    // The end of a command or an opened run on the Search tab: its summary,
    // and the link to the report when engines failed.
    void showSummary(const RunProgress &progress, const EngineReport &report);
    // The results list's order, filter, optional columns and menus.
    void finishLinksList();
    void bindLinksSelection();
    // The list shows the model itself in its own order, and the sorted or
    // filtered view of it only while the user asks for one.
    void updateLinksModel();
    // A sorted or filtered view keeps the selection on its row as rows move.
    void bindLinksOrder();
    void followSelectedRow();
    void linksReset();
    void showLinksColumn(int column, bool shown);
    // The link column takes the width the others leave; short of width, it
    // and then the status and engine columns give way, so that every column
    // stays in sight.
    void fitLinkColumn();
    QModelIndex selectedLink() const;
    void showLinksMenu(const QPoint &at);
    // The pane as at start-up, and no preview in the making.
    void clearPreview();
    // What a new session starts from: the search's texts and switches.
    QList<QLineEdit *> rememberedEdits() const;
    QList<QCheckBox *> rememberedSwitches() const;
    WindowMemory inputs() const;
    void applyInputs(const WindowMemory &memory);
    // Fills the list from the manifest of folder, or says why it cannot.
    void openRun(const QString &folder);
    void showOpenedRun(const QString &folder, const RunManifest &manifest);
    // The run whose folder "Open saved files folder" opens, as a command
    // starts: a search's own, none for a count.
    void followShownRun(CommandKind kind);
    void showRescored();
    // The end of a Screen again: the line before it, and the pane on the
    // row's new page.
    void showScreenedAgain(quint64 row, const QString &statusText);

    const std::unique_ptr<Ui::TfrmMain> m_ui;
    LiveSettings &m_settings;
    HttpClient *nmAsker = nullptr;
    EngineTableModel *m_engines = nullptr;
    ResultsModel *m_results = nullptr;
    StatusLine *m_statusLine = nullptr;
    std::unique_ptr<SearchRun> m_run;
    QCoro::Task<void> m_command;
    // The window was asked to close while a command ran; it closes once the
    // command has unwound.
    bool m_closeWhenIdle = false;
    // What the window is locked for, or was last: a rescore leaves the
    // summary of the run it scores.
    CommandKind m_lockedFor = CommandKind::Search;
    // The opened run's folder; or, after a search, the run's own.
    QString m_shownRun;
    bool m_showsLastRun = false;
    // What a rescore scored with, for the line it ends with.
    QByteArray m_rescoredOk;
    QByteArray m_rescoredBad;
    QLabel *m_rescoredLine = nullptr;
    // The export dialog offers the name chosen last, by either export.
    QString m_exportName;
    int m_barMaximum[2] = {100, 100};
    // The results list starts 362 pixels wide once the splitter has its
    // first width; from then on it and the preview share what the window
    // gives or takes.
    bool m_listPlaced = false;
    // The title the window had before a command wrote its progress there.
    QString m_idleTitle;
    QElapsedTimer m_commandTime;
    int m_noticeAfter = 5000;
    // The report behind the summary shown, and its window while open.
    EngineReport m_shownReport;
    QPointer<QDialog> m_engineReport;
    // The preview in the making, and the timer that gives it a step per pass
    // of the event loop.
    std::unique_ptr<PreviewJob> m_previewJob;
    QTimer *m_previewTimer = nullptr;
    // The row whose page the pane shows or makes; 0 for none.
    quint64 m_previewedId = 0;
    // The results list as sorted and filtered, its filter box and menus.
    ResultsOrder *m_linksOrder = nullptr;
    QLineEdit *edFilter = nullptr;
    QMenu *m_linksMenu = nullptr;
    QMenu *m_linksHeaderMenu = nullptr;
    int m_sortColumn = -1;
    // The widths the columns of the list take when there is room.
    QList<int> m_linksColumnWants;
    bool m_placingColumns = false;
    bool m_fitPending = false;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // Rows are being listed at once after the list was emptied: the sorted
    // view waits until they are all in.
    bool m_loadingLinks = false;
    // The selected row, which a sorted view keeps selected as rows move.
    quint64 m_selectedLinkId = 0;
    bool m_followingRow = false;
    bool m_linksChanging = false;
    QList<QMetaObject::Connection> m_followConnections;
    // The engine dialog's Try pane fetches on a client of its own, so that
    // the status line and Stop stay with the commands.
    HttpClient *m_tryClient = nullptr;
    // The engines' keys, which the engine dialog sets.
    std::shared_ptr<SecretStore> m_secrets;
    // Created after the window and destroyed before it, in reverse order.
    std::unique_ptr<TfrmAbout> m_about;
    std::unique_ptr<TfrmSettings> m_settingsDialog;
    // Made when first asked for, and kept.
    TfrmHelp *m_help = nullptr;
    // F5 starts and Escape stops, each while it can.
    QAction *m_startKey = nullptr;
    QAction *m_stopKey = nullptr;
};
