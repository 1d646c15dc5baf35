#pragma once

#include "engines/EngineReport.h"
#include "engines/EngineTable.h"
#include "platform/HttpClient.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QTableWidget;
class SecretStore;
struct EngineCheckResult;

// Which engines answer today: each engine asked one probe search, a row of
// the table per engine with what came of it, its totals and its time. The
// check runs while the dialog is open; Stop ends it, and closing the dialog
// ends it too.
class TfrmEngineCheck : public QDialog
{
    Q_OBJECT

public:
    // The probe every engine is asked.
    static constexpr QByteArrayView probe = "test";

    explicit TfrmEngineCheck(std::shared_ptr<SecretStore> secrets, QWidget *parent = nullptr);
    ~TfrmEngineCheck() override;

    // Checks engines, each at its row of listRows in the engine list, which
    // is the row of each entry handed to reported; an answer that declares
    // no charset is read in fallbackCharset.
    void start(const QList<EngineRow> &engines, const QList<int> &listRows,
               const HttpOptions &options, const QByteArray &fallbackCharset,
               std::function<void(const EngineReportEntry &)> reported);
    bool isChecking() const { return m_checking; }
    // Stop while the check runs, Close after.
    void btnStopClick();

public slots:
    void done(int result) override;

private:
    QCoro::Task<void> check(QList<EngineRow> engines, HttpOptions options);
    void showResult(const EngineCheckResult &result);
    void finish(const QString &status);

    HttpClient *m_client = nullptr;
    const std::shared_ptr<SecretStore> m_secrets;
    QList<int> m_listRows;
    QByteArray m_fallback;
    std::function<void(const EngineReportEntry &)> m_reported;
    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_stop = nullptr;
    QCoro::Task<void> m_check;
    bool m_checking = false;
    int m_answered = 0;
    int m_done = 0;
};
