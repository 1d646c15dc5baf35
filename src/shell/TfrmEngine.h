#pragma once

#include "engines/EngineQuery.h"
#include "engines/EngineTable.h"
#include "engines/PatternTrial.h"
#include "platform/HttpClient.h"
#include "platform/SecretStore.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QTimer;
namespace Ui {
class TfrmEngine;
}

// The dialog that adds or edits one of the user's own engines, laid out in
// TfrmEngine.ui: every field of the engine, and a Try pane that reads the
// engine's page, fetched or loaded from a file, as the fields being edited
// read it. The fields beyond a prefix and patterns sit in an Advanced part,
// open when the engine uses them, with a key field for each secret the
// engine's templates name: a key typed there goes to the secret store when
// the engine is kept, and one already set is never shown. OK keeps the engine only when the engines
// file can hold it; otherwise a message tells why and the dialog stays open.
class TfrmEngine : public QDialog
{
    Q_OBJECT

public:
    // The Try pane fetches through client, which must outlive the dialog;
    // a fetch in flight ends with the dialog. Keys are kept in secrets.
    TfrmEngine(HttpClient &client, std::shared_ptr<SecretStore> secrets, QWidget *parent = nullptr);
    ~TfrmEngine() override;

    void setEngine(const EngineRow &engine);
    // The engine as the fields hold it.
    EngineRow engine() const;
    // The user's other engines, whose names this one must not take.
    void setOtherEngines(const QList<EngineRow> &others) { m_others = others; }
    // What OK does with a valid engine; an error's text keeps the dialog open.
    void setKeeper(std::function<QString(const EngineRow &)> keep) { m_keep = std::move(keep); }
    // The request options of a fetch: those of the run's engine pages.
    void setRequestOptions(const HttpOptions &options) { m_options = options; }
    void setSearchString(const QByteArray &searchString);

    void btnFetchClick();
    void btnLoadFileClick();
    bool isFetching() const { return m_fetching; }
    // Whether the pane is still reading the page with the fields' patterns.
    bool isReading() const { return m_reader.has_value(); }
    const PatternTrial &trial() const { return m_trial; }

    // Longest time a fetch may take as a whole; silence ends it sooner.
    static constexpr int maxFetchMilliseconds = 60000;
    // The lists show this many items, each cut to maxShownBytes.
    static constexpr int maxShownItems = 1000;
    static constexpr qsizetype maxShownBytes = 400;

public slots:
    void accept() override;
    void done(int result) override;

private:
    QCoro::Task<void> save();
    void showAdvanced(bool shown);
    // A key field for each secret the templates name, keeping what was typed.
    void updateKeyFields();
    QCoro::Task<void> readStoredKeys();
    void showStoredKeys();
    // The keys typed and not yet kept.
    SecretValues typedKeys() const;
    // Fields another one replaces say so while it is set.
    void markUnusedFields();
    QCoro::Task<void> fetch(EngineRow asked, QByteArray searchString);
    void stopFetch();
    // The pane follows the fields a moment after the last edit.
    void scheduleRefresh();
    void refreshTrial();
    // Reads on for a slice of time, and again on the next pass until the
    // reading is whole: a large page never holds up the typing.
    void readOn();

    const std::unique_ptr<Ui::TfrmEngine> m_ui;
    HttpClient &m_client;
    const quint64 m_tag;
    HttpOptions m_options;
    QList<EngineRow> m_others;
    // The engine as it came, for the choices it spelled out.
    EngineRow m_given;
    std::function<QString(const EngineRow &)> m_keep;
    // Shared, since a key being written or read may outlast the dialog.
    const std::shared_ptr<SecretStore> m_secrets;
    struct KeyField
    {
        QByteArray name;
        QLabel *label;
        QLineEdit *edit;
    };
    QList<KeyField> m_keys;
    QByteArrayList m_storedKeys;
    QCoro::Task<void> m_readKeys;
    QCoro::Task<void> m_save;
    bool m_saving = false;
    PatternTrial m_trial;
    QCoro::Task<void> m_fetch;
    bool m_fetching = false;
    bool m_outOfTime = false;
    // A fetch that was stopped or superseded leaves the pane alone.
    quint64 m_fetchNumber = 0;
    QTimer *m_deadline = nullptr;
    QTimer *m_refresh = nullptr;
    std::optional<TrialReader> m_reader;
    QTimer *m_readOn = nullptr;
};
