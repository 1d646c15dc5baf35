#pragma once

#include "search/RunHost.h"

#include <QMainWindow>
#include <memory>
#include <qcoro/qcorotask.h>

class EngineTableModel;
struct EngineRow;
class HttpClient;
class LiveSettings;
class QFocusEvent;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;
class PreviewJob;
class QTimer;
class ResultsModel;
class SecretStore;
class SearchRun;
struct RunState;
class StatusLine;
class TfrmAbout;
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

    // RunHost
    SearchOptions currentOptions() const override;
    const Settings &currentSettings() const override;
    void lockWindow(CommandKind kind) override;
    void unlockWindow() override;
    void showSearchPage() override;
    void setProgressRange(Bar bar, int maximum) override;
    void setProgressPosition(Bar bar, int position) override;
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
    // The preview in the making, and the timer that gives it a step per pass
    // of the event loop.
    std::unique_ptr<PreviewJob> m_previewJob;
    QTimer *m_previewTimer = nullptr;
    // The engine dialog's Try pane fetches on a client of its own, so that
    // the status line and Stop stay with the commands.
    HttpClient *m_tryClient = nullptr;
    // The engines' keys, which the engine dialog sets.
    std::shared_ptr<SecretStore> m_secrets;
    // Created after the window and destroyed before it, in reverse order.
    std::unique_ptr<TfrmAbout> m_about;
    std::unique_ptr<TfrmSettings> m_settingsDialog;
};
