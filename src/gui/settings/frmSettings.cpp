/*
 * Builds the station's Settings window in code, fills it from the station's settings and writes it
 * back on Ok or Apply. The constructor makes the tab pages and then loads them; applySettings
 * later checks the font size, the number boxes and the web board address, hands the values to the
 * settings layer, and last sends the backup folder to the database. That folder and the two
 * passwords are written through runJob, which works on a sibling connection and holds the main
 * buttons meanwhile. Its answer can arrive after the window has closed, so it treats the window as
 * optional. Auto start stands apart: it takes effect at the click.
 */
#include "frmSettings.h"

#include "admin/AdminPassword.h"
#include "admin/AutoStart.h"
#include "admin/BoardPassword.h"
#include "admin/SettingsRules.h"
#include "admin/SharedSettings.h"
#include "database/DbTimeouts.h"
#include "database/modAudit.h"
#include "platform/AsyncTask.h"
#include "platform/Prompts.h"
#include "platform/SoundPlayer.h"
#include "settings/Product.h"
#include "settings/QuorvelSettings.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include "WebBoardService.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHostAddress>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Titles the message boxes and also ends the audit entries, which put "Opened " or "Saved " in
// front of it; a change of wording here therefore changes the audit log as well.
QString settingsCaption()
{
    return productName() + QStringLiteral(" Settings");
}

// Adds bold to the font the label takes from its parent, so a heading keeps the window's typeface
// and size.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Hands the widget back with its own type, so a member can be created, named and passed on in a
// single expression. For member widgets the name given is the member's own name, which lets
// findChild reach them by the name used in the code.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// buildWindow has to come before Load, because Load writes into the widgets through the member
// pointers that buildWindow sets. The program path is set in the initialiser list for the same
// reason: Load ends by asking whether auto start is on for that path. Folders open through the
// desktop's own handler, kept as a callable in m_openFolder.
frmSettings::frmSettings(Station &station, Prompts &prompts, QWidget *parent)
    : QDialog(parent), m_station{station}, m_prompts{prompts},
      m_openFolder{[](const QUrl &url) { return QDesktopServices::openUrl(url); }},
      m_programPath{QCoreApplication::applicationFilePath()}
{
    buildWindow();
    Load();
}

frmSettings::~frmSettings() = default;

// Creates the widgets, one block per tab, and connects the buttons; the values come later, from
// Load. Each grid page counts its rows or numbers them by hand, and the stretch given to the row
// after the last one takes up spare height, so shorter pages keep their fields at the top of a
// window sized for the tallest.
void frmSettings::buildWindow()
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    // setWindowFlags replaces the whole set of flags, so the title bar's parts are listed in full;
    // what is not named here, such as a maximise button, is not asked for.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(tahomaFont(8.25));
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(twipsToPixels(120), twipsToPixels(120), twipsToPixels(120), twipsToPixels(120));
    // The window takes the size its contents need and keeps it: a fixed border.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // Without scroll buttons the tab bar asks for room for its tabs instead of hiding some behind
    // arrows, and the window, which takes the size of its contents, widens to suit.
    tabSettings = named(new QTabWidget(this), "tabSettings");
    tabSettings->setUsesScrollButtons(false);
    outer->addWidget(tabSettings);

    // The index has to equal the number of tabs added so far: addTab appends, while setTabData
    // addresses a tab by position. Calling this out of order would put a page's key on another
    // tab, or on none. The key identifies the page apart from its visible caption, so captions can
    // be reworded without touching it.
    auto addPanel = [this](int index, const QString &caption, const QString &key) {
        auto *panel = new QWidget(tabSettings);
        panel->setObjectName(QStringLiteral("picPanel%1").arg(index));
        tabSettings->addTab(panel, caption);
        tabSettings->tabBar()->setTabData(index, key);
        return panel;
    };
    // Makes this window the box's event filter, so its key presses pass through eventFilter first.
    // The box is returned to let the call wrap around named() in an assignment.
    auto digitsOnly = [this](QLineEdit *box) {
        box->installEventFilter(this);
        return box;
    };
    // Shared width of the short number boxes. At 15 twips to a pixel, which is 96 dpi, 735 twips
    // come to 49 pixels.
    const int boxWidth = twipsToPixels(735);

    // Display.
    {
        QWidget *panel = addPanel(0, QStringLiteral("Display"), QStringLiteral("display"));
        auto *grid = new QGridLayout(panel);
        int row = 0;
        grid->addWidget(heading(QStringLiteral("Display Settings"), panel), row++, 0, 1, 3);
        // Lays out one line of label, box and unit, then moves the shared row counter on. It
        // captures row by reference, so the calls must stand in the order in which the lines are
        // to appear.
        auto seconds = [&](QLineEdit *box, const QString &label, const QString &unit, const QString &tip) {
            box->setToolTip(tip);
            box->setFixedWidth(boxWidth);
            grid->addWidget(new QLabel(label, panel), row, 0);
            grid->addWidget(box, row, 1);
            grid->addWidget(new QLabel(unit, panel), row, 2);
            ++row;
        };
        txtAutoRemoveCall = digitsOnly(named(new QLineEdit(panel), "txtAutoRemoveCall"));
        seconds(txtAutoRemoveCall, QStringLiteral("Auto remove call after"), QStringLiteral("seconds"),
                QStringLiteral("How many seconds should a call show (in green) after it is closed."));
        txtCalculateCallLength = digitsOnly(named(new QLineEdit(panel), "txtCalculateCallLength"));
        seconds(txtCalculateCallLength, QStringLiteral("Calculate total call length every"), QStringLiteral("seconds"),
                QStringLiteral("How often should the seconds be incremented [deprecated]"));
        txtStatusRefreshTime = digitsOnly(named(new QLineEdit(panel), "txtStatusRefreshTime"));
        seconds(txtStatusRefreshTime, QStringLiteral("Display Status info for"), QStringLiteral("seconds"),
                QStringLiteral("Number of seconds the database should be scanned for open calls. (recommend a "
                               "minimum for 3 seconds)"));
        // Left without the digit filter: the size is kept as text and may be empty, and
        // fontSizeToStore decides at saving time what becomes of the entry.
        txtDisplayFontSize = named(new QLineEdit(panel), "txtDisplayFontSize");
        seconds(txtDisplayFontSize, QStringLiteral("Display font size"), QStringLiteral("pt"),
                QStringLiteral("The font point size to be used of the list (empty is default)"));

        grid->addWidget(heading(QStringLiteral("Call Point Columns"), panel), row++, 0, 1, 3);
        const QString columnTip = QStringLiteral("Change the column header text or show/hide this entire column");
        // Places a column's tick box beside its header text; the text box spans two grid columns,
        // since no unit follows it.
        auto column = [&](QCheckBox *check, QLineEdit *box) {
            box->setToolTip(columnTip);
            grid->addWidget(check, row, 0);
            grid->addWidget(box, row, 1, 1, 2);
            ++row;
        };
        // Ticked and disabled because the location column cannot be hidden. applySettings
        // accordingly stores just its header text, while the other two columns also store a show
        // flag.
        chkColumnCallPoint = named(new QCheckBox(QStringLiteral("Location"), panel), "chkColumnCallPoint");
        chkColumnCallPoint->setChecked(true);
        chkColumnCallPoint->setEnabled(false);
        txtColumnLocation = named(new QLineEdit(panel), "txtColumnLocation");
        column(chkColumnCallPoint, txtColumnLocation);
        chkColumnInitiated = named(new QCheckBox(QStringLiteral("Initiated"), panel), "chkColumnInitiated");
        txtColumnInitiated = named(new QLineEdit(panel), "txtColumnInitiated");
        column(chkColumnInitiated, txtColumnInitiated);
        chkColumnDuration = named(new QCheckBox(QStringLiteral("Duration"), panel), "chkColumnDuration");
        txtColumnDuration = named(new QLineEdit(panel), "txtColumnDuration");
        column(chkColumnDuration, txtColumnDuration);

        chkHideHeaderBar = named(new QCheckBox(QStringLiteral("Hide header bar"), panel), "chkHideHeaderBar");
        grid->addWidget(chkHideHeaderBar, row++, 0, 1, 3);
        chkUse24HourClock = named(new QCheckBox(QStringLiteral("24 Hour Clock"), panel), "chkUse24HourClock");
        grid->addWidget(chkUse24HourClock, row++, 0, 1, 3);
        // Created without a caption: showAutoStart supplies it together with the ticked state, as
        // the caption holds the product name.
        chkAutoStart = named(new QCheckBox(panel), "chkAutoStart");
        grid->addWidget(chkAutoStart, row++, 0, 1, 3);
        cmdChangePassword =
            named(new QPushButton(QStringLiteral("Change Administrator Password"), panel), "cmdChangePassword");
        // A push button inside a QDialog is auto-default unless told otherwise, and Enter typed in
        // a text box would then press one. Switching this off on the window's buttons keeps Enter
        // from opening a password prompt or saving halfway through an entry. A new button needs
        // the same line.
        cmdChangePassword->setAutoDefault(false);
        grid->addWidget(cmdChangePassword, row++, 0, 1, 2, Qt::AlignLeft);
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(2, 1);
    }

    // Communications.
    {
        QWidget *panel = addPanel(1, QStringLiteral("Communications"), QStringLiteral("communications"));
        auto *grid = new QGridLayout(panel);
        grid->addWidget(heading(QStringLiteral("Commuications"), panel), 0, 0, 1, 2);
        txtPort = digitsOnly(named(new QLineEdit(panel), "txtPort"));
        // Two characters allow port numbers up to 99. The limit also holds for pasted text, which
        // the key filter does not see.
        txtPort->setMaxLength(2);
        txtPort->setFixedWidth(boxWidth);
        grid->addWidget(new QLabel(QStringLiteral("Commuications Port"), panel), 1, 0);
        grid->addWidget(txtPort, 1, 1);
        txtPortGlimra = named(new QLineEdit(panel), "txtPortGlimra");
        txtPortGlimra->setMaxLength(2);
        txtPortGlimra->setFixedWidth(boxWidth);
        grid->addWidget(new QLabel(QStringLiteral("Write Glimra Port"), panel), 2, 0);
        grid->addWidget(txtPortGlimra, 2, 1);
        grid->setRowStretch(3, 1);
        grid->setColumnStretch(2, 1);
    }

    // Sound.
    {
        QWidget *panel = addPanel(2, QStringLiteral("Sound"), QStringLiteral("sound"));
        auto *box = new QVBoxLayout(panel);
        box->addWidget(heading(QStringLiteral("Sounds"), panel));
        chkPlayAlertSound =
            named(new QCheckBox(QStringLiteral("Play Sound on Alert Call"), panel), "chkPlayAlertSound");
        chkPlayAlertSound->setToolTip(QStringLiteral("When an Alert Call comes in play a sound (System Asterisk)"));
        box->addWidget(chkPlayAlertSound);
        chkPlayNormalSound =
            named(new QCheckBox(QStringLiteral("Play Sound on Normal Call"), panel), "chkPlayNormalSound");
        chkPlayNormalSound->setToolTip(
            QStringLiteral("When a Normal Call comes in play a sound (System Exclamation)"));
        box->addWidget(chkPlayNormalSound);
        box->addStretch(1);
    }

    // User Interface.
    {
        QWidget *panel = addPanel(3, QStringLiteral("User Interface"), QStringLiteral("UI"));
        auto *box = new QVBoxLayout(panel);
        box->addWidget(heading(QStringLiteral("User Interface"), panel));
        const QString captions[] = {QStringLiteral("Full Featured Mode"), QStringLiteral("Relay Mode"),
                                    QStringLiteral("Executive Mode")};
        const QString notes[] = {
            QStringLiteral("Offers all the functionality of Quorvel acting both as a relay point and full Reporting "
                           "tools."),
            QStringLiteral("In Relay Mode Quorvel will only route Calls to Reporting system but offer no Reporting "
                           "tools."),
            QStringLiteral("Only the Reporting tools are usable."),
        };
        // The button's position is the mode number that gets stored: 0 for full featured, 1 for
        // relay, 2 for executive. Load and applySettings index the array by it, so the captions,
        // the notes and the stored meaning must keep the same order. Radio buttons with the same
        // parent exclude one another, so sharing the panel is enough to keep a single choice.
        for (int i = 0; i < 3; ++i) {
            optFunctionality[i] = new QRadioButton(captions[i], panel);
            optFunctionality[i]->setObjectName(QStringLiteral("optFunctionality%1").arg(i));
            box->addWidget(optFunctionality[i]);
            auto *note = new QLabel(notes[i], panel);
            note->setObjectName(QStringLiteral("lblFunctionality%1").arg(i));
            note->setWordWrap(true);
            note->setContentsMargins(twipsToPixels(300), 0, 0, twipsToPixels(120));
            box->addWidget(note);
        }
        box->addStretch(1);
    }

    // Backup.
    {
        QWidget *panel = addPanel(4, QStringLiteral("Backup"), QStringLiteral("backup"));
        auto *box = new QVBoxLayout(panel);
        box->addWidget(heading(QStringLiteral("Display Settings"), panel));
        box->addWidget(new QLabel(QStringLiteral("Please specify the location to store backups."), panel));
        txtBackupLocation = named(new QLineEdit(panel), "txtBackupLocation");
        box->addWidget(txtBackupLocation);
        cmdBackupOpenInExplorer =
            named(new QPushButton(QStringLiteral("Open in Explorer..."), panel), "cmdBackupOpenInExplorer");
        cmdBackupOpenInExplorer->setAutoDefault(false);
        box->addWidget(cmdBackupOpenInExplorer, 0, Qt::AlignRight);
        // Created empty; Load puts the note in and a background check may clear it again.
        lblBackupVerifyOnServer = named(new QLabel(panel), "lblBackupVerifyOnServer");
        lblBackupVerifyOnServer->setWordWrap(true);
        box->addWidget(lblBackupVerifyOnServer);
        box->addStretch(1);
    }

    // Reminders of calls left open: one column per call type, as the board tells them apart.
    {
        QWidget *panel = addPanel(5, QStringLiteral("Reminders"), QStringLiteral("reminders"));
        auto *grid = new QGridLayout(panel);
        int row = 0;
        grid->addWidget(heading(QStringLiteral("Reminders of Open Calls"), panel), row++, 0, 1, 6);
        grid->addWidget(new QLabel(QStringLiteral("Assist Call"), panel), row, 1, Qt::AlignLeft);
        grid->addWidget(new QLabel(QStringLiteral("Normal Call"), panel), row, 2, Qt::AlignLeft);
        ++row;
        // Lays out one step of the reminders for both call types and gives both boxes the digit
        // filter, so callers pass them in plain. The boxes are created before the call, assist
        // first, and as Qt's default tab order follows creation, the Tab key goes across the line
        // before it goes down.
        auto pair = [&](QLineEdit *assist, QLineEdit *normal, const QString &label, const QString &tip) {
            for (QLineEdit *box : {assist, normal}) {
                digitsOnly(box);
                box->setFixedWidth(boxWidth);
                box->setToolTip(tip);
            }
            grid->addWidget(new QLabel(label, panel), row, 0);
            grid->addWidget(assist, row, 1);
            grid->addWidget(normal, row, 2);
            grid->addWidget(new QLabel(QStringLiteral("seconds"), panel), row, 3);
            ++row;
        };
        txtAssistReminderSeconds = named(new QLineEdit(panel), "txtAssistReminderSeconds");
        txtNormalReminderSeconds = named(new QLineEdit(panel), "txtNormalReminderSeconds");
        pair(txtAssistReminderSeconds, txtNormalReminderSeconds, QStringLiteral("Remind every"),
             QStringLiteral("How often a call left open is brought back to mind with its sound (0 = no reminders)"));
        txtAssistOverdueSeconds = named(new QLineEdit(panel), "txtAssistOverdueSeconds");
        txtNormalOverdueSeconds = named(new QLineEdit(panel), "txtNormalOverdueSeconds");
        pair(txtAssistOverdueSeconds, txtNormalOverdueSeconds, QStringLiteral("Overdue after"),
             QStringLiteral("A call open longer shows OVERDUE and is counted in the status bar (0 = never overdue)"));
        txtAssistEscalateSeconds = named(new QLineEdit(panel), "txtAssistEscalateSeconds");
        txtNormalEscalateSeconds = named(new QLineEdit(panel), "txtNormalEscalateSeconds");
        pair(txtAssistEscalateSeconds, txtNormalEscalateSeconds, QStringLiteral("Escalate after"),
             QStringLiteral("A call open longer raises the station's window (0 = no escalation)"));
        auto *zeroNote = named(new QLabel(QStringLiteral("0 turns a step off: no reminders, never overdue or no "
                                                         "escalation for that call type."),
                                          panel),
                               "lblRemindersOff");
        zeroNote->setWordWrap(true);
        grid->addWidget(zeroNote, row++, 0, 1, 6);

        grid->addWidget(heading(QStringLiteral("Reminder Sounds"), panel), row++, 0, 1, 6);
        const QString soundTip = QStringLiteral("A sound name of the desktop's sound theme, such as \"bell\"");
        // The button pointer is taken by reference because the lambda creates the button and must
        // set the caller's member; Load later uses those members to disable Play. The click
        // handler copies the box pointer, since the lambda's own parameters are gone by the time
        // of a click, and reads the text only then, so it plays what is in the box at that moment.
        auto sound = [&](QLineEdit *box, QPushButton *&play, const char *playName, const QString &label) {
            box->setToolTip(soundTip);
            grid->addWidget(new QLabel(label, panel), row, 0);
            grid->addWidget(box, row, 1, 1, 3);
            play = named(new QPushButton(QStringLiteral("Play"), panel), playName);
            play->setAutoDefault(false);
            play->setToolTip(QStringLiteral("Plays the sound named here"));
            grid->addWidget(play, row, 4);
            connect(play, &QPushButton::clicked, this, [this, box] { playSound(box); });
            ++row;
        };
        txtAssistReminderSound = named(new QLineEdit(panel), "txtAssistReminderSound");
        sound(txtAssistReminderSound, cmdPlayAssistReminderSound, "cmdPlayAssistReminderSound",
              QStringLiteral("Assist Call"));
        txtNormalReminderSound = named(new QLineEdit(panel), "txtNormalReminderSound");
        sound(txtNormalReminderSound, cmdPlayNormalReminderSound, "cmdPlayNormalReminderSound",
              QStringLiteral("Normal Call"));

        grid->addWidget(heading(QStringLiteral("Silence Reminders"), panel), row++, 0, 1, 6);
        txtSilenceMinutes = digitsOnly(named(new QLineEdit(panel), "txtSilenceMinutes"));
        txtSilenceMinutes->setFixedWidth(boxWidth);
        txtSilenceMinutes->setToolTip(
            QStringLiteral("How long Silence Reminders (Ctrl+M) quiets the calls open at that moment (0 = the button "
                           "is off)"));
        grid->addWidget(new QLabel(QStringLiteral("Silence for"), panel), row, 0);
        grid->addWidget(txtSilenceMinutes, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("minutes (0 = off)"), panel), row, 2, 1, 2);
        ++row;
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(5, 1);
    }

    // The board served to the ward's phones and tablets.
    {
        QWidget *panel = addPanel(6, QStringLiteral("Web Board"), QStringLiteral("webboard"));
        auto *grid = new QGridLayout(panel);
        int row = 0;
        grid->addWidget(heading(QStringLiteral("Web Board"), panel), row++, 0, 1, 3);
        chkWebBoardEnabled = named(new QCheckBox(QStringLiteral("Serve the live board to browsers"), panel),
                                   "chkWebBoardEnabled");
        chkWebBoardEnabled->setToolTip(QStringLiteral(
            "The ward's phones and tablets open the board in a browser, read-only, after logging in with the board "
            "password"));
        grid->addWidget(chkWebBoardEnabled, row++, 0, 1, 3);
        // A narrow box takes one grid column and leaves the next one free for a unit; a wide one
        // spans both. The row counter moves on at the end, so the row just filled is row - 1 for
        // code after the call.
        auto line = [&](QLineEdit *box, const QString &label, const QString &tip, bool narrow) {
            box->setToolTip(tip);
            if (narrow)
                box->setFixedWidth(boxWidth);
            grid->addWidget(new QLabel(label, panel), row, 0);
            grid->addWidget(box, row, 1, 1, narrow ? 1 : 2);
            ++row;
        };
        txtWebBoardAddress = named(new QLineEdit(panel), "txtWebBoardAddress");
        line(txtWebBoardAddress, QStringLiteral("Address"),
             QStringLiteral("The IP address to listen on: 127.0.0.1 for this computer only, this computer's address "
                            "on the ward's network, or 0.0.0.0 for every address"),
             false);
        txtWebBoardPort = digitsOnly(named(new QLineEdit(panel), "txtWebBoardPort"));
        line(txtWebBoardPort, QStringLiteral("Port"), QStringLiteral("The TCP port of the board (1 to 65535)"), true);
        txtWebBoardCertificate = named(new QLineEdit(panel), "txtWebBoardCertificate");
        line(txtWebBoardCertificate, QStringLiteral("Certificate file"),
             QStringLiteral("A PEM certificate file; with its key the board is served over HTTPS"), false);
        txtWebBoardKey = named(new QLineEdit(panel), "txtWebBoardKey");
        line(txtWebBoardKey, QStringLiteral("Key file"), QStringLiteral("The certificate's unencrypted PEM private key"),
             false);
        txtWebBoardSessionHours = digitsOnly(named(new QLineEdit(panel), "txtWebBoardSessionHours"));
        line(txtWebBoardSessionHours, QStringLiteral("Log in again after"), QStringLiteral("How long a login lasts"),
             true);
        // line() has already moved on to the next row, so the unit goes one back: if the hours box
        // was placed in row 5, row is now 6 and the label lands in row 5, column 2, which the
        // narrow box left free.
        grid->addWidget(new QLabel(QStringLiteral("hours"), panel), row - 1, 2);
        chkWebBoardInsecure =
            named(new QCheckBox(QStringLiteral("Allow unencrypted HTTP on a network address"), panel),
                  "chkWebBoardInsecure");
        chkWebBoardInsecure->setToolTip(QStringLiteral(
            "Without a certificate the board is served on 127.0.0.1 only, unless this is ticked: then the password "
            "and the board travel in the clear"));
        grid->addWidget(chkWebBoardInsecure, row++, 0, 1, 3);
        cmdSetBoardPassword =
            named(new QPushButton(QStringLiteral("Set Board Password..."), panel), "cmdSetBoardPassword");
        cmdSetBoardPassword->setAutoDefault(false);
        cmdSetBoardPassword->setToolTip(QStringLiteral(
            "The password the browsers log in with, shared by every station of the site; setting it logs every "
            "browser out"));
        grid->addWidget(cmdSetBoardPassword, row++, 0, 1, 2, Qt::AlignLeft);
        lblWebBoardState = named(new QLabel(panel), "lblWebBoardState");
        lblWebBoardState->setWordWrap(true);
        // Lets the user select the state text with the mouse and copy it.
        lblWebBoardState->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(lblWebBoardState, row++, 0, 1, 3);
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(2, 1);
        connect(cmdSetBoardPassword, &QPushButton::clicked, this, &frmSettings::setBoardPassword);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdOK = named(new QPushButton(QStringLiteral("&Ok"), this), "cmdOK");
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), "cmdCancel");
    cmdSave = named(new QPushButton(QStringLiteral("&Apply"), this), "cmdSave");
    // These three leave the layout at the same minimum width, in the order listed here. None
    // becomes a default button, so saving takes a click or the button's own shortcut.
    for (QPushButton *button : {cmdOK, cmdCancel, cmdSave}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(twipsToPixels(1095));
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);

    // The result is not needed here: applySettings closes the window itself once saving has
    // succeeded, which may be later, when the database has answered. Closing at this point would
    // hide the window before a refused value could be corrected.
    connect(cmdOK, &QPushButton::clicked, this, [this] { applySettings(true); });
    // Close undoes nothing: values stored by an earlier Apply and an auto start setting changed by
    // a click both remain.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdSave, &QPushButton::clicked, this, &frmSettings::Apply);
    connect(cmdChangePassword, &QPushButton::clicked, this, &frmSettings::changePassword);
    connect(cmdBackupOpenInExplorer, &QPushButton::clicked, this, &frmSettings::openBackupFolder);
    // Listens to clicked and not to toggled, because setChecked does not emit clicked:
    // showAutoStart can therefore show the present state without writing it back. The change is
    // made at once for the program path held at the time of the click, with no part played by
    // Apply.
    connect(chkAutoStart, &QCheckBox::clicked, this, [this](bool ticked) {
        if (!AutoStart::setEnabled(m_programPath, ticked)) {
            const QSignalBlocker blocker(chkAutoStart);
            chkAutoStart->setChecked(false);
        }
    });
}

bool frmSettings::eventFilter(QObject *watched, QEvent *event)
{
    // The seconds and port boxes take digits and backspace from the keyboard; other
    // typed characters are dropped. Keys that type nothing (arrows, shortcuts) pass.
    if (event->type() == QEvent::KeyPress) {
        // The event type was tested just above, which is what makes this cast valid.
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Drops a key that types one printable character outside 0 to 9: "7" passes, while "a",
        // "-" and a space are swallowed. Ctrl+V carries a control character or no text at all, so
        // pasting works and can bring in other characters; the number checks in applySettings
        // catch what this filter does not see.
        if (key->key() != Qt::Key_Backspace && text.size() == 1 && text.at(0).isPrint() &&
            !(text.at(0) >= u'0' && text.at(0) <= u'9'))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Fills the widgets from the station's settings at once, then starts two pieces of background
// work: the check whether this computer is the database server, and the reading of the shared
// backup folder. The window is usable before either has finished. It runs once, from the
// constructor, after the widgets exist.
void frmSettings::Load()
{
    Settings &s = m_station.settings();
    // Numbers pass through the settings layer's numeric reading, so the boxes show the value it
    // reports in plain decimal form.
    auto number = [&s](SettingKey key) { return QString::number(s.number(key)); };
    txtAutoRemoveCall->setText(number(SettingKey::AutoRemoveCall));
    txtCalculateCallLength->setText(number(SettingKey::CalculateCallLength));
    txtStatusRefreshTime->setText(number(SettingKey::StatusRefreshTime));
    txtPort->setText(number(SettingKey::Port));
    txtPortGlimra->setText(number(SettingKey::CommPortGlimra));
    // Read as text and not as a number, so an empty setting shows as an empty box, which stands
    // for the default size.
    txtDisplayFontSize->setText(s.text(SettingKey::DisplayFontSize));
    txtColumnLocation->setText(s.text(SettingKey::ColumnLocationText));
    txtColumnInitiated->setText(s.text(SettingKey::ColumnInitiatedText));
    txtColumnDuration->setText(s.text(SettingKey::ColumnDurationText));
    chkColumnInitiated->setChecked(s.flag(SettingKey::ShowColumnInitiated));
    chkColumnDuration->setChecked(s.flag(SettingKey::ShowColumnDuration));
    chkUse24HourClock->setChecked(s.flag(SettingKey::Use24HourClock));
    chkHideHeaderBar->setChecked(s.flag(SettingKey::HideHeaderBar));
    chkPlayAlertSound->setChecked(s.flag(SettingKey::AlertSound));
    chkPlayNormalSound->setChecked(s.flag(SettingKey::NormalSound));
    // The result is used as an array index without a further test, so shownFunctionalityMode has
    // to yield 0, 1 or 2 whatever number is stored.
    optFunctionality[SettingsRules::shownFunctionalityMode(s.number(SettingKey::FunctionalityMode))]->setChecked(
        true);
    txtAssistReminderSeconds->setText(number(SettingKey::AssistReminderSeconds));
    txtNormalReminderSeconds->setText(number(SettingKey::NormalReminderSeconds));
    txtAssistOverdueSeconds->setText(number(SettingKey::AssistOverdueSeconds));
    txtNormalOverdueSeconds->setText(number(SettingKey::NormalOverdueSeconds));
    txtAssistEscalateSeconds->setText(number(SettingKey::AssistEscalateSeconds));
    txtNormalEscalateSeconds->setText(number(SettingKey::NormalEscalateSeconds));
    txtSilenceMinutes->setText(number(SettingKey::SilenceMinutes));
    txtAssistReminderSound->setText(s.text(SettingKey::AssistReminderSound));
    txtNormalReminderSound->setText(s.text(SettingKey::NormalReminderSound));
    chkWebBoardEnabled->setChecked(s.flag(SettingKey::WebBoardEnabled));
    txtWebBoardAddress->setText(s.text(SettingKey::WebBoardAddress));
    txtWebBoardPort->setText(number(SettingKey::WebBoardPort));
    txtWebBoardCertificate->setText(s.text(SettingKey::WebBoardCertificate));
    txtWebBoardKey->setText(s.text(SettingKey::WebBoardKey));
    txtWebBoardSessionHours->setText(number(SettingKey::WebBoardSessionHours));
    chkWebBoardInsecure->setChecked(s.flag(SettingKey::WebBoardInsecure));
    // Stands until setWebBoard supplies a service, whose own state text then replaces it.
    lblWebBoardState->setText(QStringLiteral("The web board is off."));
    // A station started without a sound player (none on this machine) has nothing to play through.
    for (QPushButton *play : {cmdPlayAssistReminderSound, cmdPlayNormalReminderSound})
        play->setEnabled(m_station.soundPlayer() != nullptr);

    // May be null when the station has no database connection; the backup folder part below tests
    // for it.
    const DbConnectionPtr conn = m_station.Connection();
    modAudit::LogActivity(conn.get(), QStringLiteral("Opened ") + settingsCaption());

    // The note stays until this computer proves to be where backups are written. The
    // check may try a server (a named instance's lookup can take many seconds whatever
    // the time-out), so it runs beside the window, never in its way.
    lblBackupVerifyOnServer->setText(
        QStringLiteral("Please only configure the Backup location from the computer running SQL Server 2005."));
    // The path and the password are copied into the lambda here, on the window's thread, so the
    // check itself does not touch the station. The label goes along as a QPointer because the
    // window may be closed and destroyed while the check is still trying the server.
    QThread *check = QThread::create(
        [label = QPointer<QLabel>(lblBackupVerifyOnServer), udl = m_station.udlPath(),
         password = m_station.database().loginPassword()] {
            if (!SharedSettings::IsServerLocal(udl, password))
                return;
            // Widgets may be touched only on the GUI thread, so the clearing is queued there. The
            // application object is the target because it outlives the window, and the label is
            // tested inside the queued call, on the thread where it would be deleted.
            QMetaObject::invokeMethod(
                qApp,
                [label] {
                    if (label)
                        label->clear();
                },
                Qt::QueuedConnection);
        });
    // The thread has no parent and nobody keeps its pointer, so it deletes itself when finished.
    // The connection is made before start(), so that even a check that ends at once is cleaned up.
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    check->start();

    // Without a connection the folder box stays enabled and empty; a folder typed there is later
    // refused by applySettings with a message.
    if (conn) {
        // The stored folder arrives when its job answers; until then there is none to open.
        txtBackupLocation->setEnabled(false);
        cmdBackupOpenInExplorer->setEnabled(false);
        // Runs whether the read succeeded or failed, so the box and its button become usable again
        // in both cases. A failed read shows no message and leaves the box empty, and
        // applySettings does not write an empty box, so the stored folder is not lost through it.
        auto answer = [this](Result<QString> folder) {
            txtBackupLocation->setEnabled(true);
            cmdBackupOpenInExplorer->setEnabled(true);
            // A folder given meanwhile stays.
            if (folder && txtBackupLocation->text().isEmpty())
                txtBackupLocation->setText(folder.value());
        };
        // This answer uses the window directly and concerns nothing else, so the window is the
        // object the job is tied to; runJob ties its jobs to the station instead. The sibling
        // connection is made here and moved into the job, which keeps the station's own connection
        // on its own thread.
        AsyncTask::runThenCallback(
            this,
            [conn = conn->makeSibling(DbTimeouts::kStatementMs)]() mutable {
                // A connection that does not open becomes a failed result with the connection's
                // error, so the answer has one kind of value to deal with. The error is read
                // before the connection is closed and dropped.
                Result<QString> folder = conn->open() ? SharedSettings::readBackupPath(*conn)
                                                      : Result<QString>::failure(conn->lastError());
                // Closed and dropped here: a Qt SQL connection ends on the thread that used it.
                conn->close();
                conn.reset();
                return folder;
            },
            std::move(answer));
    }
    showAutoStart();
}

// Runs work on a sibling connection off this thread, then calls answer with the window, or null
// when it has gone, and the result. The station's connection is dereferenced here, so callers test
// it for null first. An answer must check the window pointer before using it, and should reach the
// station through pointers of its own instead of capturing this.
template <typename Work, typename Answer> void frmSettings::runJob(Work work, Answer answer)
{
    setWaiting(true);
    // The job's answer belongs to the station's settings, so it is taken also after the
    // window is closed; the window's part only while it is there.
    AsyncTask::runThenCallback(
        &m_station,
        [conn = m_station.Connection()->makeSibling(DbTimeouts::kStatementMs), work = std::move(work)]() mutable {
            using R = decltype(work(*conn));
            // R is whatever work returns, here a Status or a Result<QString>. Both can be made
            // from a failed Status, so a connection that does not open reaches the answer in the
            // same form as a failure of the work itself; a new kind of work needs a return type
            // with that conversion.
            R result = conn->open() ? work(*conn) : R(Status::failure(conn->lastError()));
            // Closed and dropped here: a Qt SQL connection ends on the thread that used it.
            conn->close();
            conn.reset();
            return result;
        },
        [window = QPointer<frmSettings>(this), answer = std::move(answer)](auto result) mutable {
            // The buttons are released before the answer runs, so they are usable again if the
            // answer shows an error and leaves the window open for another try.
            if (window)
                window->setWaiting(false);
            answer(window.data(), std::move(result));
        });
}

// Holds the buttons that start or follow a save, so a second job cannot be started from them while
// one is out. The text boxes stay editable, which is why applySettings passes its folder to the
// job by value instead of reading the box again later.
void frmSettings::setWaiting(bool waiting)
{
    for (QPushButton *button : {cmdOK, cmdCancel, cmdSave, cmdChangePassword, cmdSetBoardPassword})
        button->setEnabled(!waiting);
    if (waiting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// Auto start is looked up by program path, so a new path needs the tick box read again; otherwise
// it would go on showing the state of the former one.
void frmSettings::setProgramPath(const QString &path)
{
    m_programPath = path;
    showAutoStart();
}

// Reads the present state from AutoStart and not from the station's settings, since auto start is
// not among the values that applySettings stores.
void frmSettings::showAutoStart()
{
    chkAutoStart->setChecked(AutoStart::isEnabled(m_programPath));
    chkAutoStart->setText(QStringLiteral("Auto start ") + productName() + QStringLiteral(" on Windows Login"));
}

// Saves and leaves the window open. True means the local settings were saved; a backup folder may
// still be on its way to the database, and its failure is reported later in a message.
bool frmSettings::Apply()
{
    return applySettings(false);
}

// Works in three stages whose order matters: the checks, which can refuse without having stored
// anything; the local settings, saved together by one apply(); and the backup folder, written by a
// job. False comes from a refused value, a failed save, or a folder given without a database
// connection; in that last case the local settings have already been saved. closeWhenSaved takes
// effect only after the last stage that applies.
bool frmSettings::applySettings(bool closeWhenSaved)
{
    Settings &s = m_station.settings();
    // Yields an action and a text: TooLarge stops the save here, Write stores the text further
    // down, and any other action leaves the stored size as it is.
    const auto fontSize = SettingsRules::fontSizeToStore(txtDisplayFontSize->text());
    if (fontSize.action == SettingsRules::FontSize::Action::TooLarge) {
        m_prompts.message(QStringLiteral("The display font size \"%1\" is too large. Please enter a size of up to "
                                         "32767 points, or leave it empty for the standard size.")
                              .arg(txtDisplayFontSize->text()),
                          settingsCaption(), Prompts::Icon::Warning);
        return false;
    }
    // Number boxes are checked first, so a refused value stores nothing at all.
    struct NumberBox
    {
        SettingKey key;
        QLineEdit *box;
        QString what;
        QString unit;
    };
    const QString seconds = QStringLiteral("seconds");
    // Lists the number boxes with the wording used in messages. A key read through numberOf below
    // must be listed here, since numberOf relies on this check having passed. The order decides
    // which bad value is reported first, as the loop stops at the first refusal.
    const NumberBox numbers[] = {
        {SettingKey::AutoRemoveCall, txtAutoRemoveCall, QStringLiteral("Auto remove call after"), seconds},
        {SettingKey::StatusRefreshTime, txtStatusRefreshTime, QStringLiteral("Display Status info for"), seconds},
        {SettingKey::CalculateCallLength, txtCalculateCallLength, QStringLiteral("Calculate total call length every"),
         seconds},
        {SettingKey::Port, txtPort, QStringLiteral("Commuications Port"), {}},
        {SettingKey::CommPortGlimra, txtPortGlimra, QStringLiteral("Write Glimra Port"), {}},
        {SettingKey::AssistReminderSeconds, txtAssistReminderSeconds, QStringLiteral("Assist Call: Remind every"),
         seconds},
        {SettingKey::NormalReminderSeconds, txtNormalReminderSeconds, QStringLiteral("Normal Call: Remind every"),
         seconds},
        {SettingKey::AssistOverdueSeconds, txtAssistOverdueSeconds, QStringLiteral("Assist Call: Overdue after"),
         seconds},
        {SettingKey::NormalOverdueSeconds, txtNormalOverdueSeconds, QStringLiteral("Normal Call: Overdue after"),
         seconds},
        {SettingKey::AssistEscalateSeconds, txtAssistEscalateSeconds, QStringLiteral("Assist Call: Escalate after"),
         seconds},
        {SettingKey::NormalEscalateSeconds, txtNormalEscalateSeconds, QStringLiteral("Normal Call: Escalate after"),
         seconds},
        {SettingKey::SilenceMinutes, txtSilenceMinutes, QStringLiteral("Silence for"), QStringLiteral("minutes")},
        {SettingKey::WebBoardPort, txtWebBoardPort, QStringLiteral("Web Board: Port"), {}},
        {SettingKey::WebBoardSessionHours, txtWebBoardSessionHours, QStringLiteral("Web Board: Log in again after"),
         QStringLiteral("hours")},
    };
    for (const NumberBox &n : numbers) {
        const SettingKeys::Info &info = SettingKeys::info(n.key);
        // Tests the range apart from the conversion so that the message can name the limits. With
        // limits of 0 and 99 and the unit "seconds", an entry of 120 gives "from 0 to 99
        // seconds."; with no unit the text ends "from 0 to 99.". Text that is not a 32-bit number
        // skips this test and is left to the conversion below.
        if (const auto v = settingToInt32(n.box->text()); v && (*v < info.minimum || *v > info.maximum)) {
            // A number, but one the key's table refuses: say which numbers it takes.
            m_prompts.message(QStringLiteral("\"%1\" is outside the range of \"%2\": from %3 to %4%5.")
                                  .arg(n.box->text().trimmed(), n.what)
                                  .arg(info.minimum)
                                  .arg(info.maximum)
                                  .arg(n.unit.isEmpty() ? QString() : u' ' + n.unit),
                              settingsCaption(), Prompts::Icon::Warning);
            return false;
        }
        // Catches what the range test passed over, such as letters pasted into a box. convert is
        // the same call that numberOf makes later, so an entry accepted here has a value there.
        if (!SettingKeys::convert(n.key, n.box->text())) {
            m_prompts.message(QStringLiteral("\"%1\" is not a number that %2 can use for \"%3\".")
                                  .arg(n.box->text(), productName(), n.what),
                              settingsCaption(), Prompts::Icon::Warning);
            return false;
        }
    }
    // QHostAddress parses addresses and looks up no names, so "localhost" is refused, as is an
    // empty box. The test applies even when the web board is not ticked, because the address is
    // stored in either case.
    if (const QString address = txtWebBoardAddress->text().trimmed(); QHostAddress(address).isNull()) {
        m_prompts.message(QStringLiteral("\"%1\" is not an IP address that the web board can listen on, such as "
                                         "127.0.0.1 or 0.0.0.0.")
                              .arg(address),
                          settingsCaption(), Prompts::Icon::Warning);
        return false;
    }
    // Sets the value and marks its key in one step, so neither call can be forgotten for a
    // setting. The puts come before the single apply(), which lets the station take the new values
    // together.
    auto put = [&s](SettingKey key, const QVariant &value) {
        s.setValue(key, value);
        s.keep(key);
    };
    // Dereferences the converted value without a test. That holds because the loop above has
    // already returned for a box whose text does not convert.
    auto numberOf = [](SettingKey key, const QLineEdit *box) { return *SettingKeys::convert(key, box->text()); };

    put(SettingKey::AutoRemoveCall, numberOf(SettingKey::AutoRemoveCall, txtAutoRemoveCall));
    put(SettingKey::StatusRefreshTime, numberOf(SettingKey::StatusRefreshTime, txtStatusRefreshTime));
    put(SettingKey::CalculateCallLength, numberOf(SettingKey::CalculateCallLength, txtCalculateCallLength));
    put(SettingKey::Port, numberOf(SettingKey::Port, txtPort));
    put(SettingKey::AlertSound, chkPlayAlertSound->isChecked());
    put(SettingKey::NormalSound, chkPlayNormalSound->isChecked());
    put(SettingKey::CommPortGlimra, numberOf(SettingKey::CommPortGlimra, txtPortGlimra));
    // When nothing is to be written the put is skipped, and the size stored before stays.
    if (fontSize.action == SettingsRules::FontSize::Action::Write)
        put(SettingKey::DisplayFontSize, fontSize.text);
    put(SettingKey::ShowColumnInitiated, chkColumnInitiated->isChecked());
    put(SettingKey::ShowColumnDuration, chkColumnDuration->isChecked());
    put(SettingKey::ColumnLocationText, txtColumnLocation->text());
    put(SettingKey::ColumnInitiatedText, txtColumnInitiated->text());
    put(SettingKey::ColumnDurationText, txtColumnDuration->text());
    put(SettingKey::Use24HourClock, chkUse24HourClock->isChecked());
    put(SettingKey::HideHeaderBar, chkHideHeaderBar->isChecked());
    // Finds the ticked mode by testing the first two buttons; if neither is ticked the count stops
    // at 2, the executive mode. With relay ticked, button 0 fails the test, button 1 ends the loop
    // and 1 is stored.
    int mode = 0;
    while (mode < 2 && !optFunctionality[mode]->isChecked())
        ++mode;
    put(SettingKey::FunctionalityMode, mode);
    put(SettingKey::AssistReminderSeconds, numberOf(SettingKey::AssistReminderSeconds, txtAssistReminderSeconds));
    put(SettingKey::NormalReminderSeconds, numberOf(SettingKey::NormalReminderSeconds, txtNormalReminderSeconds));
    put(SettingKey::AssistOverdueSeconds, numberOf(SettingKey::AssistOverdueSeconds, txtAssistOverdueSeconds));
    put(SettingKey::NormalOverdueSeconds, numberOf(SettingKey::NormalOverdueSeconds, txtNormalOverdueSeconds));
    put(SettingKey::AssistEscalateSeconds, numberOf(SettingKey::AssistEscalateSeconds, txtAssistEscalateSeconds));
    put(SettingKey::NormalEscalateSeconds, numberOf(SettingKey::NormalEscalateSeconds, txtNormalEscalateSeconds));
    put(SettingKey::SilenceMinutes, numberOf(SettingKey::SilenceMinutes, txtSilenceMinutes));
    // Trimmed because playSound also trims the name before playing it: the stored sound is then
    // the one that was tried out.
    put(SettingKey::AssistReminderSound, txtAssistReminderSound->text().trimmed());
    put(SettingKey::NormalReminderSound, txtNormalReminderSound->text().trimmed());
    put(SettingKey::WebBoardEnabled, chkWebBoardEnabled->isChecked());
    put(SettingKey::WebBoardAddress, txtWebBoardAddress->text().trimmed());
    put(SettingKey::WebBoardPort, numberOf(SettingKey::WebBoardPort, txtWebBoardPort));
    put(SettingKey::WebBoardCertificate, txtWebBoardCertificate->text().trimmed());
    put(SettingKey::WebBoardKey, txtWebBoardKey->text().trimmed());
    put(SettingKey::WebBoardSessionHours, numberOf(SettingKey::WebBoardSessionHours, txtWebBoardSessionHours));
    put(SettingKey::WebBoardInsecure, chkWebBoardInsecure->isChecked());

    // The running station and the board follow the settings layer's changed():
    // timers, the serial line and the board's display.
    if (!s.apply()) {
        // Names the folder so the user can see where writing failed. Returning here leaves the
        // window open and skips both the audit entry and the backup folder.
        m_prompts.message(QStringLiteral("The settings could not be saved in ") +
                              QDir::toNativeSeparators(s.store().folder()),
                          settingsCaption(), Prompts::Icon::Critical);
        return false;
    }

    // The entry records that the local settings were saved; it is made before the backup folder is
    // written and says nothing about the outcome of that.
    const DbConnectionPtr conn = m_station.Connection();
    modAudit::LogActivity(conn.get(), QStringLiteral("Saved ") + settingsCaption());

    // An empty box means there is nothing to write, not that the stored folder should be cleared.
    // This also covers an Apply pressed before the folder has arrived from the database. No job is
    // needed, so the window can close at once.
    if (txtBackupLocation->text().trimmed().isEmpty()) {
        if (closeWhenSaved)
            accept();
        return true;
    }
    const QString folder = SharedSettings::withFinalSeparator(txtBackupLocation->text());
    // Shows the folder in the form that is sent to the database, with its closing separator.
    txtBackupLocation->setText(folder);
    auto notSaved = [](const QString &error) { return error + QStringLiteral(" - the backup location was not saved"); };
    if (!conn) {
        m_prompts.message(notSaved(QStringLiteral("The database is not connected")), settingsCaption(),
                          Prompts::Icon::Critical);
        return false;
    }
    // The job takes a copy of the folder, so editing the box meanwhile does not change what is
    // written. The answer holds pointers to the station and the prompts instead of the window,
    // because the window may be gone when it runs; both must therefore outlive the job.
    runJob([folder](DbConnection &db) { return SharedSettings::writeBackupPath(db, folder); },
           [station = &m_station, prompts = &m_prompts, folder, closeWhenSaved, notSaved](frmSettings *window,
                                                                                          Status stored) {
               if (!stored) {
                   // The window, when still open, keeps what was typed for another try.
                   prompts->message(notSaved(stored.error), settingsCaption(), Prompts::Icon::Critical);
                   return;
               }
               Settings &s = station->settings();
               // The two values kept in the database are set together, so the password hash is
               // handed back as it stands and just the folder changes. It is read now and not when
               // the job started, so a hash changed meanwhile is kept. This comes before the
               // window test, as the station needs the folder even when the window is closed.
               s.setDatabaseValues(s.record().AdminPasswordHash, folder);
               if (!window)
                   return;
               // Emitted once the folder is stored and the station's settings hold it, so a
               // listener that reads those settings finds the new value. It comes from the window,
               // so it is not sent when the window has closed meanwhile.
               Q_EMIT window->backupFolderChanged(folder);
               if (closeWhenSaved)
                   window->accept();
           });
    return true;
}

// Asks for the new password on this thread and stores it by a job. The connection is tested first,
// so the user is not led through the questions when the result could not be stored.
void frmSettings::changePassword()
{
    if (!m_station.Connection()) {
        m_prompts.message(QStringLiteral("The database is not connected"), settingsCaption(), Prompts::Icon::Critical);
        return;
    }
    // The questions come first, here; only the hash's write waits on the database.
    auto password = AdminPassword::askNewPassword(m_prompts, m_station.settings().record().AdminPasswordHash);
    // No password came out of the questions, so the stored one stays and no job is started.
    if (!password)
        return;
    runJob([newPassword = std::move(*password)](DbConnection &db) { return AdminPassword::store(db, newPassword); },
           [station = &m_station, prompts = &m_prompts](frmSettings *, Result<QString> hash) {
               if (!hash) {
                   prompts->message(hash.error, {}, Prompts::Icon::Critical);
                   return;
               }
               Settings &s = station->settings();
               // The counterpart of the backup folder's answer: the hash is new and the folder is
               // handed back unchanged. Keeping the new hash in the record matters at once, as the
               // next password change in this session is asked against it.
               s.setDatabaseValues(hash.value(), s.record().BackupPath);
           });
}

// Joins the window to the running web board. A null service leaves the label's text from Load in
// place, and setBoardPassword then has nothing to restart.
void frmSettings::setWebBoard(WebBoardService *service)
{
    m_webBoard = service;
    if (!service)
        return;
    // The present state is shown by hand because the signal reports later changes; without this
    // the label would keep its first text until the next one. The connection goes straight to the
    // label, so it ends with the label or the service.
    lblWebBoardState->setText(service->state());
    connect(service, &WebBoardService::stateChanged, lblWebBoardState, &QLabel::setText);
}

// Asks twice, compares, and stores by a job. Unlike the administrator password, it asks for no
// former password and puts nothing into the station's settings afterwards.
void frmSettings::setBoardPassword()
{
    if (!m_station.Connection()) {
        m_prompts.message(QStringLiteral("The database is not connected"), settingsCaption(), Prompts::Icon::Critical);
        return;
    }
    // A cancelled prompt and one left blank both become an empty string, and the test below ends
    // the change without a message.
    const QString first = m_prompts.password(QStringLiteral("Please enter the new web board password"),
                                             QStringLiteral("Web Board Password"))
                              .value_or(QString())
                              .trimmed();
    if (first.isEmpty())
        return;
    const QString second = m_prompts.password(QStringLiteral("Please confirm the new web board password"),
                                              QStringLiteral("Confirm Web Board Password"))
                               .value_or(QString())
                               .trimmed();
    // Both entries are compared after trimming, so "abc " and "abc" agree and "abc" is stored.
    // Cancelling the second prompt counts as an empty entry, which differs from the first and
    // brings up the message.
    if (second != first) {
        m_prompts.message(QStringLiteral("The passwords were different and the web board password was not changed. "
                                         "Please try again."),
                          settingsCaption(), Prompts::Icon::Critical);
        return;
    }
    // The service is copied into the answer because the answer must not go through the window,
    // which may be closed by then. Nothing is restarted unless the password was stored, so a
    // failure leaves the browsers' logins alone.
    runJob([password = first](DbConnection &db) { return BoardPassword::store(db, password); },
           [station = &m_station, prompts = &m_prompts, service = m_webBoard](frmSettings *, Status stored) {
               if (!stored) {
                   prompts->message(QStringLiteral("The web board password was not changed: ") + stored.error,
                                    settingsCaption(), Prompts::Icon::Critical);
                   return;
               }
               // Logged here, after the store has succeeded, so the audit log does not show a
               // change that failed. The station's connection is used, as the job's own sibling is
               // closed by now.
               modAudit::LogActivity(station->Connection().get(), QStringLiteral("Web board password changed"));
               // The board reads the new password again; the old one's sessions end.
               if (service)
                   service->restart();
           });
}

// Opens the folder that the box shows, saved or not, so it can be looked at before Apply.
// fromLocalFile turns the path into a file URL, which keeps a drive letter such as "C:" from being
// read as a URL scheme.
void frmSettings::openBackupFolder()
{
    const QString folder = txtBackupLocation->text().trimmed();
    if (!m_openFolder(QUrl::fromLocalFile(folder)))
        m_prompts.message(QStringLiteral("The folder \"%1\" could not be opened.").arg(folder), settingsCaption(),
                          Prompts::Icon::Information);
}

// Plays the name as typed, so a sound can be tried before it is saved. A missing player or an
// empty name ends it quietly: Load has disabled the buttons in the first case, and in the second
// there is nothing to look for.
void frmSettings::playSound(const QLineEdit *box)
{
    SoundPlayer *player = m_station.soundPlayer();
    const QString name = box->text().trimmed();
    if (!player || name.isEmpty())
        return;
    // The player is quiet about a sound it cannot find; here someone is listening for it.
    if (!player->play(name))
        m_prompts.message(QStringLiteral("The sound \"%1\" could not be played: the desktop's sound theme has no "
                                         "sound of that name, or this computer has no sound device.")
                              .arg(name),
                          settingsCaption(), Prompts::Icon::Information);
}
