/*
 * A three-step wizard that asks for a database server and a security model, tries the connection,
 * and writes the chosen connection string to a UDL file. The step number m_step drives it:
 * ShowStep moves it, shows the matching panel and sets the buttons, and the click handlers do the
 * work around that move. Arriving at the last step runs TestConnection, and Finish stays disabled
 * there until a test passes. A failed test leaves the way back, or CreateLogin, which signs in as
 * the server's administrator to add the application's login and then returns to step 1 for a new
 * test. The built-in database skips all this and finishes from step 0.
 */
#include "frmFindServer.h"
#include "widgets/ScreenFit.h"

#include "database/ConnectionString.h"
#include "database/DbConnection.h"
#include "database/ServerLogin.h"
#include "database/cls_UDL.h"
#include "platform/Prompts.h"
#include "platform/PrivateFiles.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcWizard, "quorvel.wizard")

constexpr int kLastStep = 2;
// These sizes are in twips, 1440 to the inch, and go through twipsToPixels before use. At 96 dpi
// 15 twips make one pixel, so 7035 by 4335 comes to 469 by 289 pixels.
constexpr int kWidth = 7035;
constexpr int kHeight = 4335;
constexpr int kStripWidth = 855;
constexpr int kButtonWidth = 1095;
constexpr int kButtonHeight = 375;

// CreateLogin is asked to make this login and FinishWizard writes it as the User ID, so both must
// keep using the same name.
const QString kLogin = QStringLiteral("Quorvel");

// The hourglass while a connection is tried; the window cannot be used meanwhile anyway.
struct WaitCursor
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope covers every early return, and a copy would restore once too often.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    Q_DISABLE_COPY_MOVE(WaitCursor)
};

// The label belongs to the parent passed in, which deletes it.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(tahomaFont(8.25, true));
    return label;
}

QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The order matters: buildWindow makes the controls that the lines after it touch, and ShowStep(0)
// then sets the buttons and panel for the starting step without moving.
frmFindServer::frmFindServer(const Environment &environment, QWidget *parent)
    : QDialog{parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint},
      m_env{environment}
{
    buildWindow();
    // Load: the step panels share one place (the stack), the first step is shown.
    cmdAddLogin->hide();
    ShowStep(0);
    txtSQLServer->clear();
}

frmFindServer::~frmFindServer() = default;

// Builds the whole window once, with all three panels present from the start. Signals can already
// fire while it runs, so controls that a handler uses are made before the signal that reaches it,
// or the handler tests for them.
void frmFindServer::buildWindow()
{
    setObjectName(QStringLiteral("frmFindServer"));
    setWindowTitle(QStringLiteral("Select a Quorvel Database Server"));
    // Closing the wizard must not count as closing the program's last window, which would end the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(tahomaFont(8.25));
    fitToScreen(this, QSize(twipsToPixels(kWidth), twipsToPixels(kHeight)), WindowSizing::Fixed);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFixedWidth(twipsToPixels(kStripWidth));
    // A plain child widget does not paint its palette's background by default; without this the
    // strip's colour would not show.
    Picture1->setAutoFillBackground(true);
    QPalette strip = Picture1->palette();
    strip.setColor(QPalette::Window, QColor(0x5D, 0x73, 0x9A)); // &H009A735D&, stored blue-green-red
    Picture1->setPalette(strip);

    m_steps = new QStackedWidget(this);
    m_steps->setObjectName(QStringLiteral("picSteps"));
    // Panels are added in step order, so a panel's index in the stack equals its step number.
    // ShowStep relies on this when it passes m_step to setCurrentIndex.
    for (int i = 0; i <= kLastStep; ++i) {
        picSteps[i] = new QWidget(m_steps);
        picSteps[i]->setObjectName(QStringLiteral("picSteps%1").arg(i));
        m_steps->addWidget(picSteps[i]);
    }

    // Step 0: the server, and the engine it runs.
    {
        auto *layout = new QVBoxLayout(picSteps[0]);
        layout->addWidget(heading(QStringLiteral("Select a SQL Server"), picSteps[0]));
        layout->addWidget(
            paragraph(QStringLiteral("Type in the name of the SQL Sever hosting the Application database."), picSteps[0]));
        // Made before the engine buttons, because checking one of them runs engineChanged, which
        // uses this field at once.
        txtSQLServer = new QLineEdit(picSteps[0]);
        txtSQLServer->setObjectName(QStringLiteral("txtSQLServer"));
        layout->addWidget(txtSQLServer);
        const QString engines[] = {QStringLiteral("SQL Server"), QStringLiteral("PostgreSQL"),
                                   QStringLiteral("This computer only (built-in database)")};
        // Radio buttons under one parent exclude each other. The engines and the security models
        // sit on different panels, so a choice in one group leaves the other alone.
        for (int i = 0; i < 3; ++i) {
            optEngine[i] = new QRadioButton(engines[i], picSteps[0]);
            optEngine[i]->setObjectName(QStringLiteral("optEngine%1").arg(i));
            layout->addWidget(optEngine[i]);
            // A change of engine toggles two buttons, the one switched off and the one switched
            // on. Only the latter is acted on, so engineChanged runs once per change.
            connect(optEngine[i], &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    engineChanged();
            });
        }
        // This already fires engineChanged, while Previous, Next and Cancel do not exist yet.
        optEngine[0]->setChecked(true);
        layout->addStretch(1);
    }
    // Step 1: the security model.
    {
        auto *layout = new QVBoxLayout(picSteps[1]);
        layout->addWidget(heading(QStringLiteral("Select security model"), picSteps[1]));
        layout->addWidget(
            paragraph(QStringLiteral("Please select the type of security this Application should use."), picSteps[1]));
        const QString models[] = {QStringLiteral("Use Windows NT Integrated security"),
                                  QStringLiteral("Use SQL username and password")};
        for (int i = 0; i < 2; ++i) {
            optSecurityModel[i] = new QRadioButton(models[i], picSteps[1]);
            optSecurityModel[i]->setObjectName(QStringLiteral("optSecurityModel%1").arg(i));
            layout->addWidget(optSecurityModel[i]);
        }
        optSecurityModel[1]->setChecked(true);
        layout->addStretch(1);
    }
    // Step 2: the test, and the login's creation.
    {
        auto *layout = new QVBoxLayout(picSteps[2]);
        layout->addWidget(heading(QStringLiteral("Verify Application specific username and password"), picSteps[2]));
        layout->addWidget(paragraph(QStringLiteral("This Application must now test that a connection can be "
                                                   "established using your selected Security Model."),
                                    picSteps[2]));
        lblSQLUsernameText = paragraph(QString(), picSteps[2]);
        lblSQLUsernameText->setObjectName(QStringLiteral("lblSQLUsernameText"));
        // The failure text can contain the server name as typed; plain text keeps any markup in it
        // from being interpreted.
        lblSQLUsernameText->setTextFormat(Qt::PlainText);
        lblSQLUsernameText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Room for the longest result, so the wrapped text is never cut.
        lblSQLUsernameText->setMinimumHeight(QFontMetrics(lblSQLUsernameText->font()).lineSpacing() * 4);
        layout->addWidget(lblSQLUsernameText);
        cmdAddLogin = new QPushButton(QStringLiteral("Create Application specific SQL user"), picSteps[2]);
        cmdAddLogin->setObjectName(QStringLiteral("cmdAddLogin"));
        cmdAddLogin->setAutoDefault(false);
        layout->addWidget(cmdAddLogin, 0, Qt::AlignLeft);
        layout->addStretch(1);
        connect(cmdAddLogin, &QPushButton::clicked, this, &frmFindServer::cmdAddLogin_Click);
    }

    cmdPrevious = new QPushButton(QStringLiteral("< Previous"), this);
    cmdPrevious->setObjectName(QStringLiteral("cmdPrevious"));
    cmdNext = new QPushButton(QStringLiteral("Next >"), this);
    cmdNext->setObjectName(QStringLiteral("cmdNext"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton *button : {cmdPrevious, cmdNext, cmdCancel}) {
        button->setFixedSize(twipsToPixels(kButtonWidth), twipsToPixels(kButtonHeight));
        // Push buttons in a dialog are auto-default, so one that has the focus would take Enter
        // away from Next.
        button->setAutoDefault(false);
    }
    // Enter presses Next; Escape presses Cancel (keyPressEvent).
    cmdNext->setDefault(true);
    connect(cmdPrevious, &QPushButton::clicked, this, &frmFindServer::cmdPrevious_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmFindServer::cmdNext_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFindServer::cmdCancel_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdPrevious);
    buttons->addWidget(cmdNext);
    buttons->addSpacing(twipsToPixels(120));
    buttons->addWidget(cmdCancel);

    auto *right = new QVBoxLayout;
    right->addWidget(m_steps, 1);
    right->addLayout(buttons);
    right->setContentsMargins(twipsToPixels(120), twipsToPixels(120), twipsToPixels(120), twipsToPixels(120));

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(Picture1);
    outer->addLayout(right, 1);
}

// The button's index carries the meaning: 2 is built-in, 1 is PostgreSQL, and anything else counts
// as SQL Server. Reordering the captions in buildWindow means changing this too.
frmFindServer::EngineChoice frmFindServer::engine() const
{
    if (optEngine[2]->isChecked())
        return EngineChoice::BuiltIn;
    return optEngine[1]->isChecked() ? EngineChoice::PostgreSql : EngineChoice::SqlServer;
}

// For the two server engines this name goes into the test string, the administrator's string and
// the saved file alike, so the provider that was tested is the one written.
QString frmFindServer::provider() const
{
    switch (engine()) {
    case EngineChoice::SqlServer:
        return QStringLiteral("SQLOLEDB.1");
    case EngineChoice::PostgreSql:
        return QStringLiteral("PostgreSQL");
    case EngineChoice::BuiltIn:
        break;
    }
    return QStringLiteral("SQLite");
}

void frmFindServer::engineChanged()
{
    const EngineChoice chosen = engine();
    txtSQLServer->setEnabled(chosen != EngineChoice::BuiltIn);
    txtSQLServer->setPlaceholderText(
        chosen == EngineChoice::PostgreSql  ? QStringLiteral("host, host:port, or primary:port,standby:port")
        : chosen == EngineChoice::SqlServer ? QStringLiteral("server, server,port or server\\instance")
                                            : QString());
    // Skipped during buildWindow, when the buttons are not there yet. Later it refreshes Next's
    // caption without moving: choosing the built-in database turns it into "Finish", choosing a
    // server engine turns it back.
    if (cmdNext)
        ShowStep(0);
}

// Moves by change and brings the buttons and panel into line; 0 only refreshes. It can disable
// Next but never enables it again, so the callers do that themselves.
void frmFindServer::ShowStep(int change)
{
    if (m_step >= 0 && m_step <= kLastStep)
        m_step += change;
    // Keeps the step within 0 to 2: from step 2 a change of 1 gives 3, which comes back to 2, and
    // from step 0 a change of -1 stays at 0.
    m_step = qBound(0, m_step, kLastStep);
    cmdPrevious->setEnabled(m_step != 0);
    if (m_step < kLastStep) {
        // The built-in database needs no server and no login: its first step is its last.
        const bool builtIn = m_step == 0 && engine() == EngineChoice::BuiltIn;
        cmdNext->setText(builtIn ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    } else {
        cmdNext->setText(QStringLiteral("Finish"));
        // While the create-login button is enabled, no test has passed since Next was last
        // pressed, so Finish is locked. A passed test disables that button, which lets Finish stay
        // usable.
        if (cmdAddLogin->isEnabled())
            cmdNext->setEnabled(false);
    }
    m_steps->setCurrentIndex(m_step);
}

void frmFindServer::cmdPrevious_Click()
{
    ShowStep(-1);
    // Leaving the last step after a failed test would otherwise leave Next disabled, with no way
    // to test again.
    cmdNext->setEnabled(true);
}

// Goes one step forward, and on reaching the last step runs the connection test and shows its
// result there.
void frmFindServer::cmdNext_Click()
{
    // The caption is the state: ShowStep writes "Finish" on the last step and on step 0 for the
    // built-in database. Changing that word there without changing it here would stop the wizard
    // from finishing.
    if (cmdNext->text().toLower().contains(QStringLiteral("finish"))) {
        FinishWizard();
        return;
    }
    // Clears what an earlier test left behind. This must come before ShowStep, which reads the
    // create-login button's state to decide whether Finish is locked.
    cmdAddLogin->setEnabled(true);
    cmdAddLogin->show();
    lblSQLUsernameText->clear();
    cmdNext->setEnabled(true);
    ShowStep(1);
    if (m_step != kLastStep)
        return;

    QPalette palette = lblSQLUsernameText->palette();
    if (TestConnection()) {
        palette.setColor(QPalette::WindowText, Qt::black);
        lblSQLUsernameText->setPalette(palette);
        lblSQLUsernameText->setText(QStringLiteral("Connction to SQL Server OK"));
        // ShowStep has just locked Finish; a passed test opens it, and disabling the create-login
        // button keeps a later refresh from locking it again. After a failure neither line runs,
        // so Finish stays locked.
        cmdNext->setEnabled(true);
        cmdAddLogin->setEnabled(false);
        return;
    }
    palette.setColor(QPalette::WindowText, Qt::red);
    lblSQLUsernameText->setPalette(palette);
    if (optSecurityModel[0]->isChecked())
        lblSQLUsernameText->setText(
            QStringLiteral("Connction to SQL Server Failed as the NT user ") +
            QStringLiteral(" does not have permission to connect to the SQL Server. Please change the NT Users "
                           "permissions ") +
            QStringLiteral(" to access ") + txtSQLServer->text() + QStringLiteral(" SQL Server."));
    else
        lblSQLUsernameText->setText(QStringLiteral("Connction to SQL Server Failed as the ") + kLogin +
                                    QStringLiteral(" user cannot connect. Ensure that this SQL Server supports Mixed "
                                                   "mode authentication ") +
                                    QStringLiteral(" or create the ") + kLogin + QStringLiteral(" SQL user."));
}

// Opens a connection with the chosen settings and closes it again; only whether it opened is kept.
// A blank server name, or one with a semicolon, counts as a failed test without a connection being
// tried.
bool frmFindServer::TestConnection()
{
    const QString server = txtSQLServer->text();
    // The name goes into the connection string: a ";" would add elements of its own.
    if (server.trimmed().isEmpty() || server.contains(u';'))
        return false;
    const bool integrated = optSecurityModel[0]->isChecked();
    WaitCursor wait;
    DbConnection conn;
    conn.setConnectionString(ConnectionString::serverString(provider(), integrated ? QStringLiteral("SSPI") : QString(),
                                                            server, ConnectionString::maskText()));
    // The real password goes to the connection on its own, as the string above is built with the
    // mask text only. Integrated security needs no password here.
    if (!integrated)
        conn.setPassword(m_env.loginPassword);
    const bool opened = conn.open();
    // The error is read before close, and the password is masked in it before it reaches the log.
    if (!opened)
        qCInfo(lcWizard).noquote() << "Test connection failed:"
                                   << ConnectionString::masked(conn.lastError(), m_env.loginPassword);
    conn.close();
    return opened;
}

void frmFindServer::cmdAddLogin_Click()
{
    QString password;
    if (m_env.prompts) {
        const auto answer = m_env.prompts->password(
            QStringLiteral("Please enter the SA password for the SQL Server you are connecting to"),
            QStringLiteral("Requires SA Password"));
        password = answer.value_or(QString()).trimmed();
    }
    // The hourglass lives inside CreateLogin, so it is gone before the result message comes up.
    const bool created = CreateLogin(txtSQLServer->text(), password, kLogin, m_env.loginPassword);
    if (m_env.prompts) {
        if (created)
            m_env.prompts->message(kLogin + QStringLiteral(" Server Login created successfully"),
                                   QStringLiteral("Server Login created successfully"));
        else
            m_env.prompts->message(QStringLiteral("Creating ") + kLogin + QStringLiteral(" Login Failed"),
                                   QStringLiteral("Failed"), Prompts::Icon::Critical);
    }
    // Whether or not the login was made, the wizard goes back to step 1 with Next enabled.
    // Pressing Next then moves to step 2 and runs the test again, so creating a login never
    // unlocks Finish by itself.
    m_step = 1;
    ShowStep(0);
    cmdNext->setEnabled(true);
}

// Returns true only when the administrator could connect and the login was created without an
// error; the reasons for a failed connection or creation go to the log, not to the caller.
bool frmFindServer::CreateLogin(const QString &Server, const QString &SAPassword, const QString &SQLUsername,
                                const QString &SQLPassword)
{
    if (Server.trimmed().isEmpty() || Server.contains(u';'))
        return false;
    // The choice sets both the user and the database. For SQL Server the string reads
    // "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=master;Data
    // Source=" plus the server; for PostgreSQL the user is postgres and no catalog is named.
    const bool postgres = engine() == EngineChoice::PostgreSql;
    // The server's own administrator: postgres on PostgreSQL, sa in master on SQL Server.
    const QString adminString =
        QStringLiteral("Provider=") + provider() + QStringLiteral(";Persist Security Info=False;User ID=") +
        (postgres ? QStringLiteral("postgres") : QStringLiteral("sa;Initial Catalog=master")) +
        QStringLiteral(";Data Source=") + Server;
    WaitCursor wait;
    DbConnection admin;
    admin.setConnectionString(adminString);
    // Apart from the string, so that nothing in it can end the element or add others.
    admin.setPassword(SAPassword);
    // Two passwords are in play here, the administrator's and the new login's, and an error text
    // might quote either, so both are masked before logging.
    const auto hide = [&](QString text) {
        text = ConnectionString::masked(text, SAPassword);
        return ConnectionString::masked(text, SQLPassword);
    };
    if (!admin.open()) {
        qCWarning(lcWizard).noquote() << "Creating the login: the administrator cannot connect:"
                                      << hide(admin.lastError());
        return false;
    }
    // The result is an error text, and an empty one means success. It is held in a string of its
    // own, so the connection can be closed before it is examined.
    const QString error = ServerLogin::CreateLogin(admin, SQLUsername, SQLPassword);
    admin.close();
    if (!error.isEmpty()) {
        qCWarning(lcWizard).noquote() << "Creating the login failed:" << hide(error);
        return false;
    }
    return true;
}

// Builds the connection string for one of three cases (built-in, integrated security, or the
// application's login), writes it to the UDL file and closes the wizard as accepted.
void frmFindServer::FinishWizard()
{
    QString initString;
    if (engine() == EngineChoice::BuiltIn) {
        // The path is made absolute, so the saved string does not depend on the folder the program
        // is started from.
        initString = QStringLiteral("Provider=SQLite;Integrated Security=SSPI;Persist Security Info=False;"
                                    "Data Source=") +
                     QFileInfo(m_env.builtInDatabase).absoluteFilePath();
    } else if (optSecurityModel[0]->isChecked()) {
        // Finish on the last step is open only after a passed test, and changing the server or the
        // model means going back and testing again. The server name used here and below is
        // therefore the tested one, not blank and without a semicolon.
        initString = QStringLiteral("Provider=") + provider() +
                     QStringLiteral(";Integrated Security=SSPI;Persist Security Info=False;Data Source=") +
                     txtSQLServer->text();
    } else {
        // The password is never written to the file.
        initString = QStringLiteral("Provider=") + provider() + QStringLiteral(";Persist Security Info=False;User ID=") +
                     kLogin + QStringLiteral(";Data Source=") + txtSQLServer->text();
    }
    // The folder comes first, since the file is written into it.
    PrivateFiles::makeFolder(QFileInfo(m_env.udlPath).absolutePath());
    cls_UDL udl(m_env.prompts);
    udl.NewUDLFile(m_env.udlPath, false, initString, 0);
    // The file's presence decides the outcome: if it is not there, the wizard stays open and
    // m_done is not set.
    if (!QFileInfo::exists(m_env.udlPath))
        return;
    m_done = true;
    accept();
}

void frmFindServer::cmdCancel_Click()
{
    // Set before reject, so that whoever regains control when the dialog ends can tell Cancel from
    // the close box, which rejects without setting it.
    m_cancelled = true;
    reject();
}

void frmFindServer::keyPressEvent(QKeyEvent *event)
{
    // Escape is Cancel, which ends the program; the close box only closes the wizard.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own handling of Escape would call reject directly and leave m_cancelled unset.
        cmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
