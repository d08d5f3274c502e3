#pragma once

#include <QDialog>

class Prompts;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// The three-step wizard that points a new station at its database server: the
// server (and its engine), the security model, and a test of the connection,
// with the creation of the application's login by the server's administrator.
// Finish writes the data link file. A station that has the site to itself can
// choose the built-in database instead, which needs no server and no login.
class frmFindServer : public QDialog
{
    Q_OBJECT

public:
    struct Environment
    {
        Prompts *prompts{nullptr};
        QString udlPath;         // where Finish writes the data link file
        QString builtInDatabase; // the file of the built-in database
        QString loginPassword;   // the application's login password (a setting; never shown)
    };

    explicit frmFindServer(const Environment &environment, QWidget *parent = nullptr);
    ~frmFindServer() override;
    Q_DISABLE_COPY_MOVE(frmFindServer)

    // True once Finish has written the data link file.
    bool Done() const { return m_done; }
    // True when Cancel (or Escape) ended the wizard: the program ends without a word.
    bool Cancelled() const { return m_cancelled; }

    // Creates SQLUsername as a login on Server with SQLPassword, connected as the
    // server's administrator with SAPassword. The login may create databases and
    // owns the one it creates; it is no system administrator or superuser.
    bool CreateLogin(const QString &Server, const QString &SAPassword, const QString &SQLUsername,
                     const QString &SQLPassword);

    // The engines step 0 offers.
    enum class EngineChoice { SqlServer, PostgreSql, BuiltIn };

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    void ShowStep(int change);
    bool TestConnection();
    void FinishWizard();
    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdAddLogin_Click();
    void cmdCancel_Click();
    void engineChanged();
    EngineChoice engine() const;
    QString provider() const;

    Environment m_env;
    int m_step{0};
    bool m_done{false};
    bool m_cancelled{false};

    QWidget *Picture1{nullptr};
    QStackedWidget *m_steps{nullptr};
    QWidget *picSteps[3]{};
    QLineEdit *txtSQLServer{nullptr};
    QRadioButton *optEngine[3]{};
    QRadioButton *optSecurityModel[2]{};
    QLabel *lblSQLUsernameText{nullptr};
    QPushButton *cmdAddLogin{nullptr};
    QPushButton *cmdPrevious{nullptr};
    QPushButton *cmdNext{nullptr};
    QPushButton *cmdCancel{nullptr};
};
