#pragma once

#include "callpoints/clsCallPointGroupItems.h"
#include "callpoints/clsCallPoints.h"
#include "database/DbConnection.h"
#include "reports/ReportRequest.h"
#include "reports/clsQuickPicks.h"

#include <QDialog>
#include <QPointer>

class Clock;
class Prompts;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class frmReportPreview;
struct AppSettings;

// The report window: the user picks a report from the list, the window shows
// the parameters that report takes (group, call point, call type, period,
// quick pick), and Run opens the report in its own preview window. The lists
// are read once, when the window loads. In executive mode it is the station's
// only window: closing it ends the program.
class DbJobQueue;

class frmRunReport : public QDialog
{
    Q_OBJECT

Q_SIGNALS:
    // Executive mode: the program should end. atOnce for the Close button (ends
    // without the windows' unload handling); false for the title-bar box.
    void exitRequested(bool atOnce);
    // Setup > Settings... was chosen: the owner opens the settings window, modal over this one.
    void settingsRequested();
    // The lists Load asked for were read and shown (ok), or could not be read (error says why).
    void Loaded(bool ok, const QString &error);

public:
    // The run mode is read from the settings record when the window loads and
    // holds until it is loaded again, as the station's start-up mode holds until
    // the next start; the clock gives "now" for the periods.
    frmRunReport(const AppSettings &settings, Prompts &prompts, QWidget *parent = nullptr,
                 const Clock *clock = nullptr);
    ~frmRunReport() override;
    Q_DISABLE_COPY_MOVE(frmRunReport)

    // The connection the lists and reports read; given before Load.
    void Init(DbConnectionPtr conn);
    // Sets the window up and has its lists read by a job off this thread; once they
    // are shown, on its first report, Loaded(true) tells it. On a database failure
    // the lists stay unfilled and Loaded(false, why).
    void Load();
    // Load's lists have not come yet (Run is held meanwhile).
    bool loading() const;

    bool DateVisible() const;
    // False also hides the times; true leaves them as they are.
    void setDateVisible(bool visible);
    bool TimeVisible() const;
    void setTimeVisible(bool visible);
    bool DisplayCallPoints() const;
    void setDisplayCallPoints(bool visible);
    bool displayCallGroups() const;
    void setDisplayCallGroups(bool visible);
    bool DisplayCallCodes() const;
    void setDisplayCallCodes(bool visible);
    bool DisplayQuickPicks() const;
    void setDisplayQuickPicks(bool visible);
    // The long-wait thresholds per call type (minutes).
    bool DisplayLongWaits() const;
    void setDisplayLongWaits(bool visible);
    // Offers "All Call Points" as the group list's first entry; taking the offer
    // back leaves the group that was chosen, or the first.
    void setAllCallPointsOffered(bool offered);

    QString ReportName() const;
    void setReportName(const QString &name);
    QString ReportKey() const { return m_reportKey; }
    void setReportKey(const QString &key) { m_reportKey = key; }

    // Chooses a row of the report list (from 0), as a click on it does.
    void chooseReport(int row);
    // Sets the pickers from the quick pick the drop-down shows; nothing when it shows none.
    void ApplyQuickPick();
    // Runs the chosen report, as a job off this thread, into a new preview window; a
    // failure is shown in a message. The window stays usable meanwhile; Run waits.
    void cmdRun_Click();
    // A run's job has not answered yet.
    bool running() const;
    // The preview the last successful run opened, while it is open.
    frmReportPreview *lastPreview() const;
    // The request the last run built (empty key before any run).
    const ReportRequest &lastRequest() const { return m_lastRequest; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Esc: as the Close button.
    void keyPressEvent(QKeyEvent *event) override;
    // Hiding the dialog by its result would pass by the close handling.
    void reject() override;

private:
    void buildWindow();
    void FillCallPointGroups();
    void itemChosen(QTreeWidgetItem *item);
    void closeClicked();
    bool executive() const;
    QDateTime pickedFrom() const;
    QDateTime pickedTo() const;
    void setRunning(bool running);
    void updateRunButton();

    const AppSettings &m_settings;
    Prompts &m_prompts;
    const Clock *m_clock;
    DbConnectionPtr m_conn;
    clsCallPoints m_points;
    clsCallPointGroupItems m_groups;
    clsQuickPicks m_quickPicks;
    QString m_reportKey;
    ReportRequest m_lastRequest;
    QPointer<frmReportPreview> m_lastPreview;
    bool m_executive{false};
    bool m_runnable{false}; // the chosen report can run
    bool m_running{false};  // a run's job is out
    bool m_loading{false};  // Load's lists are being read
    DbJobQueue *m_jobs{nullptr};
    bool m_ending{false};
    bool m_centred{false};

    QMenuBar *m_menuBar{nullptr};
    QMenu *mnuSetup{nullptr};
    QAction *mnuSetupSettings{nullptr};
    QLabel *Label1{nullptr};
    QTreeWidget *lvwItems{nullptr};
    QLabel *Label2{nullptr};
    QLabel *lblReportName{nullptr};
    QWidget *lnList{nullptr};
    QWidget *lnHeading{nullptr};
    QLabel *lblCallPointGroups{nullptr};
    QComboBox *cboCallPointGroups{nullptr};
    QLabel *lblCallPoints{nullptr};
    QComboBox *cboCallPoints{nullptr};
    QLabel *lblDisplayCallCodes{nullptr};
    QComboBox *cboDisplayCallCodes{nullptr};
    QLabel *lblDateFrom{nullptr};
    QDateEdit *dtDateFrom{nullptr};
    QLabel *lblDateTo{nullptr};
    QDateEdit *dtDateTo{nullptr};
    QTimeEdit *dtTimeFrom{nullptr};
    QTimeEdit *dtTimeTo{nullptr};
    QLabel *lblDateTimeQuickPick{nullptr};
    QComboBox *cboDateTimeQuickPick{nullptr};
    QLabel *lblLongNormal{nullptr};
    QSpinBox *spnLongNormal{nullptr};
    QLabel *lblLongAssist{nullptr};
    QSpinBox *spnLongAssist{nullptr};
    QPushButton *cmdRun{nullptr};
    QPushButton *cmdClose{nullptr};
};
