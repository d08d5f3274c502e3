#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class Prompts;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class Station;
class WebBoardService;

// The station's settings in one window: display, serial ports, sounds, run
// mode, reminders of calls left open and the shared backup folder; from here the administrator password is
// changed and the start at logon switched. Values go through the settings
// layer, so the running station takes them when they are applied.
class frmSettings : public QDialog
{
    Q_OBJECT

Q_SIGNALS:
    // Apply stored a backup folder (with its final separator).
    void backupFolderChanged(const QString &folder);

public:
    frmSettings(Station &station, Prompts &prompts, QWidget *parent = nullptr);
    ~frmSettings() override;
    Q_DISABLE_COPY_MOVE(frmSettings)

    // How "Open in Explorer..." opens a folder; the desktop's file manager by default.
    void setFolderOpener(std::function<bool(const QUrl &)> opener) { m_openFolder = std::move(opener); }
    // The program that the logon entry starts; this program by default. Reads the entry again.
    void setProgramPath(const QString &path);
    // The station's web board: its state is shown, and a new board password restarts it.
    void setWebBoard(WebBoardService *service);

    // Stores every value in the order the station has always written them. False
    // (with a message, nothing stored) when a value is refused. The backup folder is
    // written to the database by a job of its own: the window's buttons wait for its
    // answer (a failure shows its message then).
    bool Apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void Load();
    void showAutoStart();
    // Apply, then (closeWhenSaved) closes the window once everything is stored.
    bool applySettings(bool closeWhenSaved);
    void changePassword();
    void setBoardPassword();
    void openBackupFolder();
    // Plays the sound named in box through the station's sound player.
    void playSound(const QLineEdit *box);
    // Runs work(conn) as a job over a new connection to the station's database, opened,
    // used and closed on the job's thread; answer(result) comes on this thread, while
    // the station exists. The window waits meanwhile (setWaiting).
    template <typename Work, typename Answer> void runJob(Work work, Answer answer);
    // While a job saves: the buttons that would start another one or close are off.
    void setWaiting(bool waiting);

    Station &m_station;
    Prompts &m_prompts;
    std::function<bool(const QUrl &)> m_openFolder;
    QString m_programPath;

    QTabWidget *tabSettings{nullptr};
    QLineEdit *txtAutoRemoveCall{nullptr};
    QLineEdit *txtCalculateCallLength{nullptr};
    QLineEdit *txtStatusRefreshTime{nullptr};
    QLineEdit *txtDisplayFontSize{nullptr};
    QCheckBox *chkColumnCallPoint{nullptr};
    QLineEdit *txtColumnLocation{nullptr};
    QCheckBox *chkColumnInitiated{nullptr};
    QLineEdit *txtColumnInitiated{nullptr};
    QCheckBox *chkColumnDuration{nullptr};
    QLineEdit *txtColumnDuration{nullptr};
    QCheckBox *chkHideHeaderBar{nullptr};
    QCheckBox *chkUse24HourClock{nullptr};
    QCheckBox *chkAutoStart{nullptr};
    QPushButton *cmdChangePassword{nullptr};
    QLineEdit *txtPort{nullptr};
    QLineEdit *txtPortGlimra{nullptr};
    QCheckBox *chkPlayAlertSound{nullptr};
    QCheckBox *chkPlayNormalSound{nullptr};
    QRadioButton *optFunctionality[3]{};
    QLineEdit *txtAssistReminderSeconds{nullptr};
    QLineEdit *txtNormalReminderSeconds{nullptr};
    QLineEdit *txtAssistOverdueSeconds{nullptr};
    QLineEdit *txtNormalOverdueSeconds{nullptr};
    QLineEdit *txtAssistEscalateSeconds{nullptr};
    QLineEdit *txtNormalEscalateSeconds{nullptr};
    QLineEdit *txtAssistReminderSound{nullptr};
    QLineEdit *txtNormalReminderSound{nullptr};
    QCheckBox *chkWebBoardEnabled{nullptr};
    QLineEdit *txtWebBoardAddress{nullptr};
    QLineEdit *txtWebBoardPort{nullptr};
    QLineEdit *txtWebBoardCertificate{nullptr};
    QLineEdit *txtWebBoardKey{nullptr};
    QLineEdit *txtWebBoardSessionHours{nullptr};
    QCheckBox *chkWebBoardInsecure{nullptr};
    QPushButton *cmdSetBoardPassword{nullptr};
    QLabel *lblWebBoardState{nullptr};
    QPointer<WebBoardService> m_webBoard;
    QPushButton *cmdPlayAssistReminderSound{nullptr};
    QPushButton *cmdPlayNormalReminderSound{nullptr};
    QLineEdit *txtSilenceMinutes{nullptr};
    QLineEdit *txtBackupLocation{nullptr};
    QPushButton *cmdBackupOpenInExplorer{nullptr};
    QLabel *lblBackupVerifyOnServer{nullptr};
    QPushButton *cmdOK{nullptr};
    QPushButton *cmdCancel{nullptr};
    QPushButton *cmdSave{nullptr};
};
