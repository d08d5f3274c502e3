// The wait window driven by the real server wait against a throwaway PostgreSQL
// server (stopped, or started during the wait), and the start-up delay, on the
// offscreen platform with intervals in milliseconds.
// With QUORVEL_SCREENSHOTS set to a folder, the window is saved there mid-wait.

#include "PgServer.h"
#include "TestDatabases.h"
#include "database/ConnectionString.h"
#include "database/StationDatabase.h"
#include "database/frmConnectionTimeout.h"
#include "settings/Product.h"
#include "shell/WaitBeforeStart.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Login password of the throwaway server. The tests also search the window's texts for it, to show
// that it never appears there.
const QString kPassword = QString::fromLatin1(TestDatabase::kLoginPassword);

// What the window shows at one moment.
struct Shown
{
    bool visible{false};
    QString connection;
    QString message;
    QString right;
    int value{-1};
    int maximum{-1};
    bool cancelEnabled{false};
};

// Finds a label by its object name, so the names in the form are part of what these tests rely on;
// findChild() gives null for a name that does not exist.
QLabel *label(const QWidget &window, const char *name)
{
    return window.findChild<QLabel *>(QLatin1String(name));
}

QPushButton *cancelButton(const QWidget &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
}

// Copies the state of the window at this moment. The values fill Shown by position and have to
// stay in the order of its fields; two swapped texts would still compile.
Shown shown(const QWidget &window)
{
    const auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    return {window.isVisible(),
            label(window, "lblConnectionMessage")->text(),
            label(window, "lblMessage")->text(),
            label(window, "lblMessageRight")->text(),
            bar->value(),
            bar->maximum(),
            cancelButton(window)->isEnabled()};
}

// Whether a label shows all of its text: wrapped within its height, or on one line within its width.
bool fits(const QLabel &label)
{
    // A wrapped label grows downwards, so its height at the present width counts. An unwrapped one
    // is measured by its size hint in both directions.
    if (label.wordWrap())
        return label.heightForWidth(label.width()) <= label.height();
    return label.sizeHint().width() <= label.width() && label.sizeHint().height() <= label.height();
}

void saveShot(QWidget &window, const QString &name)
{
    // Without the variable nothing is written. A screenshot that cannot be saved gives a warning
    // and does not fail the test.
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    if (!window.grab().save(folder + QLatin1Char('/') + name))
        qWarning("Cannot save the screenshot %s", qPrintable(name));
}

// Hands each report of the wait to the window, then notes what the window shows.
struct WindowTap : ServerWaitObserver
{
    // Keeps a reference, so the window has to outlive the tap; the tests declare the window first.
    explicit WindowTap(frmConnectionTimeout &w) : window{w} {}

    frmConnectionTimeout &window;
    QList<Shown> afterAttempt;
    QList<Shown> afterCountdown; // the countdown seconds, not the reset before an attempt
    // Number of the running attempt, remembered because countdown() is not told it.
    int attempt{0};
    int countdownsAfterCancel{0};
    bool cancelPressed{false};
    // Called after the snapshot of the tick is taken, so what a test does here shows in a later
    // snapshot at the earliest.
    std::function<void(int attempt, int value)> onCountdown;

    void attemptStarted(int number, int attempts, const QString &counter, const QString &connecting) override
    {
        attempt = number;
        window.attemptStarted(number, attempts, counter, connecting);
        afterAttempt << shown(window);
    }
    // Value 0 resets the bar; it is passed to the window but not recorded. Ticks from 1 up are
    // recorded.
    void countdown(int value, int maximum, const QString &retry) override
    {
        window.countdown(value, maximum, retry);
        if (value == 0)
            return;
        // Tested before onCountdown runs, so the tick in which a test presses Cancel is not
        // counted, but the next one would be.
        if (cancelPressed)
            ++countdownsAfterCancel;
        afterCountdown << shown(window);
        if (onCountdown)
            onCountdown(attempt, value);
    }
    void lastError(const QString &masked) override
    {
        window.lastError(masked);
        const QLabel *shownError = label(window, "lblLastError");
        errorsShown << shownError->text();
        // Cleared by the first text that does not fit and never set again, so one check at the end
        // covers all errors.
        errorsFit = errorsFit && fits(*shownError);
    }
    void finished(bool connected, bool cancelled) override { window.finished(connected, cancelled); }

    QStringList errorsShown;
    bool errorsFit{true};
};

// The start-up delay brings up a window that the tests hold no pointer to, so it is looked for
// among the top-level widgets. Gives null while none is visible.
frmConnectionTimeout *visibleWaitWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<frmConnectionTimeout *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Notes every wait window that comes up, however briefly.
struct ShowCounter : QObject
{
    int shows{0};
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<frmConnectionTimeout *>(watched))
            ++shows;
        // Returning false lets the event go on to its receiver.
        return false;
    }
};

// Watches the start-up delay from inside its event loop and notes each new lblMessage text.
struct DelayWatcher
{
    // These lists grow together, one entry per new message, so the same index in each belongs to
    // the same second of the delay.
    QStringList messages;
    QStringList connection;
    QStringList right;
    QList<int> values;
    QList<int> maximums;
    std::function<void(frmConnectionTimeout &, const QString &message)> onMessage;
    QTimer poll;

    // Starts the timer at once, but it fires just when an event loop runs, so a test can still set
    // onMessage before it calls WaitBeforeStart(). The lambda captures this, so the watcher has to
    // stay where it was created.
    DelayWatcher()
    {
        // An interval of 0 fires on each pass of the event loop, often enough to catch messages
        // that stand for 20 ms.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &poll, [this] {
            frmConnectionTimeout *window = visibleWaitWindow();
            if (!window)
                return;
            const Shown now = shown(*window);
            // Many polls see the same second, so an unchanged message is dropped, and so is an
            // empty one.
            if (now.message.isEmpty() || (!messages.isEmpty() && messages.last() == now.message))
                return;
            messages << now.message;
            connection << now.connection;
            right << now.right;
            values << now.value;
            maximums << now.maximum;
            if (onMessage)
                onMessage(*window, now.message);
        });
        poll.start();
    }
};

// Cancels as a user would: by the button, by Escape or, for any other word, by the close box.
void pressCancel(QWidget &window, const QString &how)
{
    if (how == QLatin1String("button")) {
        QTest::mouseClick(cancelButton(window), Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(&window, Qt::Key_Escape);
    } else {
        // The close box: a close request from the window system.
        QCloseEvent close;
        // Marks the event as coming from the window system, which tells it apart from a close()
        // called by the program. It goes through notify() because sendEvent() would clear the
        // mark.
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::instance()->notify(&window, &close);
    }
}

} // namespace

// Drives the wait window through StationDatabase and WaitBeforeStart() and checks what a user
// would see. During the server wait, ConnectDatabase() reports to a WindowTap, which passes each
// call to the window, takes a snapshot and lets the test act in mid-countdown; the snapshots are
// compared after the call has returned. For the start-up delay a DelayWatcher polls from inside
// the event loop instead. The database server is shared by the slots, so each one that needs it
// first brings it to the state it expects, stopped or running.
class TestConnectionTimeout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowFitsItsTexts();
    void cancelKeepsTheWindowUp_data();
    void cancelKeepsTheWindowUp();

    void serverWaitShowsAttemptsAndCountdown();
    void serverStartingDuringTheWaitClosesTheWindow();
    void cancelDuringTheCountdownEndsTheWait();
    void refusedLoginShowsWhyUnderTheCountdown();

    void startupDelayCountsDown();
    void startupDelayEndsOnCancel_data();
    void startupDelayEndsOnCancel();
    void noDelayBelowTwoSeconds_data();
    void noDelayBelowTwoSeconds();

private:
    // Starts the throwaway server once, then leaves it stopped; fails the test when it cannot start.
    void stopServer();
    void setUp(StationDatabase &db, WindowTap &tap, bool &cancelConnect);

    TestDatabase m_db{Engine::PostgreSql};
    // Set after the first successful start, so later slots go straight to stopping or starting the
    // server.
    bool m_started{false};
};

// A failed QVERIFY returns from this function alone, not from the slot that called it, so callers
// have to check QTest::currentTestFailed() afterwards.
void TestConnectionTimeout::stopServer()
{
    if (!m_started) {
        QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
        m_started = true;
    }
    if (m_db.server()->isRunning())
        QVERIFY2(m_db.server()->stop(true), qPrintable(m_db.server()->errorString()));
}

// The observer and the flag are handed over by address, so tap and cancelConnect have to outlive
// the wait; the tests declare both before db, which is destroyed first.
void TestConnectionTimeout::setUp(StationDatabase &db, WindowTap &tap, bool &cancelConnect)
{
    db.setObserver(&tap);
    db.setCancelFlag(&cancelConnect);
    db.setLoginPassword(kPassword);
    // Three attempts, each followed by five ticks of 10 ms, so one countdown lasts about 50 ms.
    db.setTimings({3, 5, 10ms});
}

// Puts long texts into the real labels, measures them with the fonts in use and then checks the
// layout. A new, longer message belongs in the list below, or it could be cut off unnoticed.
void TestConnectionTimeout::windowFitsItsTexts()
{
    bool cancelConnect = false;
    frmConnectionTimeout window{&cancelConnect};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), "Connecting to SQL Server...");
    // Equal minimum and maximum sizes mean a fixed window, so a user cannot make room for a text
    // by resizing.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(label(window, "lblConnectionMessage")->text(), "Attempting to connect to SQL Server...");

    // The longest texts the window shows must fit without being cut, in glyphs the font has.
    const QString connecting =
        WaitTexts::connecting("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=Quorvel;Password=****;"
                              "Data Source=WARD-SERVER-02\\SQLEXPRESS;Initial Catalog=Quorvel");
    const QString starting = "Starting " + productName() + "...";
    const QList<std::pair<const char *, QString>> texts{{"lblConnectionMessage", connecting},
                                                        {"lblConnectionMessage", starting},
                                                        {"lblMessage", WaitTexts::counter(15, 15)},
                                                        {"lblMessage", "Please wait 3600 seconds"},
                                                        {"lblMessageRight", WaitTexts::retry(29)}};
    for (const auto &[name, text] : texts) {
        QLabel *target = label(window, name);
        target->setText(text);
        QVERIFY2(fits(*target), qPrintable(text));
    }
    QLabel *top = label(window, "lblConnectionMessage");
    QPushButton *cancel = cancelButton(window);
    // The caption has to leave more than 8 pixels of the button's width free.
    QVERIFY(cancel->fontMetrics().horizontalAdvance(cancel->text()) < cancel->width() - 8);
    const QFontMetrics metrics{window.font()};
    const QString family = QFontInfo{window.font()}.family();
    // A text can fit and still be unreadable if the font lacks a glyph, so each character is
    // looked up.
    for (const QString &text : {connecting, starting, WaitTexts::retry(29), cancel->text()}) {
        for (const QChar ch : text)
            QVERIFY2(metrics.inFont(ch), qPrintable(QStringLiteral("no glyph for '%1' in %2").arg(ch).arg(family)));
    }

    // Top to bottom: the message, the bar, the two halves, the button at the bottom right.
    const auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QLabel *left = label(window, "lblMessage");
    QLabel *right = label(window, "lblMessageRight");
    // bottom() and right() give the last row or column inside a rectangle, so a strict comparison
    // means that the two do not overlap.
    QVERIFY(top->geometry().bottom() < bar->geometry().top());
    QVERIFY(bar->geometry().bottom() < left->geometry().top());
    QCOMPARE(left->y(), right->y());
    QVERIFY(left->geometry().right() < right->geometry().left());
    QVERIFY(right->geometry().bottom() < cancel->geometry().top());
    // The button's right edge lies in the last quarter of the window: at a width of 400 it has to
    // be beyond 300.
    QVERIFY(cancel->geometry().right() > window.width() * 3 / 4);
    QVERIFY(!bar->isTextVisible());
}

void TestConnectionTimeout::cancelKeepsTheWindowUp_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Cancel button") << "button";
    QTest::addRow("Escape key") << "escape";
    QTest::addRow("close box") << "close";
}

// Cancelling does not close the window: it sets the caller's flag and disables the button, and the
// program then has to act on the flag.
void TestConnectionTimeout::cancelKeepsTheWindowUp()
{
    QFETCH(QString, how);
    bool cancelConnect = false;
    frmConnectionTimeout window{&cancelConnect};
    // The reports bring the window up by themselves; show() is not called before them.
    window.attemptStarted(1, 15, WaitTexts::counter(1, 15), "Connecting to: x");
    // Third of 29 ticks: 29 - 3 + 1 = 27 seconds remain, the number in the retry text.
    window.countdown(3, 29, WaitTexts::retry(27));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(cancelButton(window)->isEnabled());

    pressCancel(window, how);
    QVERIFY(cancelConnect);
    QVERIFY(!cancelButton(window)->isEnabled());
    QVERIFY(window.isVisible());

    // Shown again (a later wait), the window starts afresh; the flag stays set.
    window.close();
    // close() called by the program does hide the window, while the close box request in
    // pressCancel() is taken as a cancel.
    QVERIFY(!window.isVisible());
    window.show();
    QVERIFY(cancelButton(window)->isEnabled());
    QVERIFY(label(window, "lblMessageRight")->text().isEmpty());
    QVERIFY(cancelConnect);
}

// The server stays down for the whole wait, so the attempts run out and ConnectDatabase() returns
// false.
void TestConnectionTimeout::serverWaitShowsAttemptsAndCountdown()
{
    stopServer();
    if (QTest::currentTestFailed())
        return;
    bool cancelConnect = false;
    frmConnectionTimeout window{&cancelConnect};
    WindowTap tap{window};
    StationDatabase db;
    setUp(db, tap, cancelConnect);
    tap.onCountdown = [&](int attempt, int value) {
        if (attempt == 2 && value == 2)
            saveShot(window, QStringLiteral("wait-window-countdown.png"));
    };

    QVERIFY(!db.ConnectDatabase(m_db.serverString(), true));

    QCOMPARE(tap.afterAttempt.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Shown &s = tap.afterAttempt.at(i);
        QVERIFY(s.visible);
        QCOMPARE(s.message, QStringLiteral("%1 of 3").arg(i + 1));
        QVERIFY2(s.connection.startsWith("Connecting to: Provider=PostgreSQL;"), qPrintable(s.connection));
        QVERIFY2(s.connection.contains("Password=****;"), qPrintable(s.connection));
        // The retry text and the bar of the previous countdown have to be gone when the next
        // attempt starts.
        QVERIFY(s.right.isEmpty());
        QCOMPARE(s.value, 0);
    }
    // Each attempt, the last one too, is followed by the whole countdown.
    QCOMPARE(tap.afterCountdown.size(), 3 * 5);
    // The list runs through three countdowns of five ticks. Entry 7, for example, belongs to
    // attempt 7 / 5 + 1 = 2 and step 7 % 5 + 1 = 3, with 6 - 3 = 3 seconds left.
    for (int i = 0; i < tap.afterCountdown.size(); ++i) {
        const Shown &s = tap.afterCountdown.at(i);
        const int step = i % 5 + 1;
        QCOMPARE(s.right, WaitTexts::retry(6 - step));
        QCOMPARE(s.value, step);
        QCOMPARE(s.maximum, 5);
        QCOMPARE(s.message, QStringLiteral("%1 of 3").arg(i / 5 + 1));
        QVERIFY(s.cancelEnabled);
    }
    QCOMPARE(tap.afterCountdown.first().right, "Retry in 5 seconds");
    QCOMPARE(tap.afterCountdown.last().right, "Retry in 1 seconds");

    // The password shows nowhere in the window, at no moment.
    for (const Shown &s : tap.afterAttempt + tap.afterCountdown + QList<Shown>{shown(window)}) {
        for (const QString &text : {s.connection, s.message, s.right})
            QVERIFY2(!text.contains(kPassword), qPrintable(text));
    }
    // No server after the last attempt: the wait is over and the window closes.
    QVERIFY(!window.isVisible());
    // Running out of attempts is not a cancel, so the flag stays clear.
    QVERIFY(!cancelConnect);
}

// Starts the server from within the second countdown. The second attempt has failed by then, so
// the third is the one that connects.
void TestConnectionTimeout::serverStartingDuringTheWaitClosesTheWindow()
{
    stopServer();
    if (QTest::currentTestFailed())
        return;
    bool cancelConnect = false;
    frmConnectionTimeout window{&cancelConnect};
    WindowTap tap{window};
    StationDatabase db;
    setUp(db, tap, cancelConnect);
    bool started = false;
    // start() runs inside the callback and holds up the countdown until it returns. Its result is
    // kept and checked after the wait.
    tap.onCountdown = [&](int attempt, int value) {
        if (attempt == 2 && value == 3 && !started)
            started = m_db.server()->start();
    };

    QVERIFY(db.ConnectDatabase(m_db.serverString(), true));
    QVERIFY2(started, qPrintable(m_db.server()->errorString()));
    QCOMPARE(tap.afterAttempt.size(), 3);
    QCOMPARE(tap.afterAttempt.last().message, "3 of 3");
    QVERIFY(tap.afterAttempt.last().visible);
    QVERIFY(!window.isVisible());
}

void TestConnectionTimeout::cancelDuringTheCountdownEndsTheWait()
{
    stopServer();
    if (QTest::currentTestFailed())
        return;
    bool cancelConnect = false;
    frmConnectionTimeout window{&cancelConnect};
    WindowTap tap{window};
    StationDatabase db;
    setUp(db, tap, cancelConnect);
    tap.onCountdown = [&](int attempt, int value) {
        if (attempt == 1 && value == 2) {
            QTest::mouseClick(cancelButton(window), Qt::LeftButton);
            // From here on each further tick is counted by the tap as one too many.
            tap.cancelPressed = true;
        }
    };

    QVERIFY(!db.ConnectDatabase(m_db.serverString(), true));
    QVERIFY(tap.cancelPressed);
    QVERIFY(cancelConnect);
    // The wait ends at the next tick: no further second is counted, no further attempt made.
    QCOMPARE(tap.countdownsAfterCancel, 0);
    QCOMPARE(tap.afterAttempt.size(), 1);
    // The window stays up, as it was, until the program ends.
    QVERIFY(window.isVisible());
    QVERIFY(!cancelButton(window)->isEnabled());
    // Second of five ticks: 5 - 2 + 1 = 4 seconds, the text that stood there when Cancel was
    // pressed.
    QCOMPARE(label(window, "lblMessageRight")->text(), "Retry in 4 seconds");
    QCOMPARE(label(window, "lblMessage")->text(), "1 of 3");
}

// Needs the server running, as a stopped one would give a connection error and not a refused
// login. The very first start may have to be done here when this slot runs alone.
void TestConnectionTimeout::refusedLoginShowsWhyUnderTheCountdown()
{
    if (!m_started) {
        QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
        m_started = true;
    }
    if (!m_db.server()->isRunning())
        QVERIFY2(m_db.server()->start(), qPrintable(m_db.server()->errorString()));
    bool cancelConnect = false;
    frmConnectionTimeout window{&cancelConnect};
    WindowTap tap{window};
    StationDatabase db;
    setUp(db, tap, cancelConnect);
    const QString wrong = QStringLiteral("Wrongful5#");
    // Has to follow setUp(), which sets the right password.
    db.setLoginPassword(wrong);
    tap.onCountdown = [&](int attempt, int value) {
        if (attempt == 1 && value == 2)
            saveShot(window, QStringLiteral("wait-window-last-error.png"));
    };

    // The desktop station waits on a refused login too, but says why after each attempt.
    QVERIFY(!db.ConnectDatabase(ConnectionString::masked(m_db.serverString(), kPassword), true));
    QCOMPARE(tap.afterAttempt.size(), 3);
    QCOMPARE(tap.errorsShown.size(), 3);
    for (const QString &text : std::as_const(tap.errorsShown)) {
        QVERIFY2(text.contains(QStringLiteral("password authentication failed")), qPrintable(text));
        QVERIFY2(!text.contains(wrong) && !text.contains(kPassword), qPrintable(text));
    }
    QVERIFY(tap.errorsFit);
    // Under the countdown, not over it.
    const QLabel *error = label(window, "lblLastError");
    QVERIFY(error->geometry().top() >= label(window, "lblMessageRight")->geometry().bottom());
    QVERIFY(error->geometry().bottom() <= cancelButton(window)->geometry().top());
}

// The watcher has to exist before WaitBeforeStart() is called, since that call does not return
// until the delay is over.
void TestConnectionTimeout::startupDelayCountsDown()
{
    bool cancelConnect = false;
    DelayWatcher watcher;
    watcher.onMessage = [](frmConnectionTimeout &window, const QString &message) {
        if (message == QLatin1String("Please wait 3 seconds"))
            saveShot(window, QStringLiteral("startup-delay.png"));
    };

    QVERIFY(!WaitBeforeStart(5, cancelConnect, nullptr, 20ms));

    QCOMPARE(watcher.messages, QStringList({"Please wait 5 seconds", "Please wait 4 seconds", "Please wait 3 seconds",
                                            "Please wait 2 seconds", "Please wait 1 seconds"}));
    // The bar stands at 0 with 5 seconds left and at 4 with 1 second left. Its maximum is 4, so it
    // is full in the last second.
    QCOMPARE(watcher.values, QList<int>({0, 1, 2, 3, 4}));
    // Round brackets give five copies of 4; curly ones would give a list of the two values 5 and
    // 4.
    QCOMPARE(watcher.maximums, QList<int>(5, 4));
    QCOMPARE(watcher.connection, QStringList(5, "Starting " + productName() + "..."));
    QCOMPARE(watcher.right, QStringList(5, QString()));
    QVERIFY(!cancelConnect);
    QVERIFY(!visibleWaitWindow());
}

void TestConnectionTimeout::startupDelayEndsOnCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Cancel button") << "button";
    QTest::addRow("Escape key") << "escape";
}

// A cancelled delay returns true and, unlike the cancelled server wait, takes its window down.
void TestConnectionTimeout::startupDelayEndsOnCancel()
{
    QFETCH(QString, how);
    bool cancelConnect = false;
    DelayWatcher watcher;
    watcher.onMessage = [&](frmConnectionTimeout &window, const QString &message) {
        if (message == QLatin1String("Please wait 3 seconds")) {
            pressCancel(window, how);
            // A failed QVERIFY leaves just the lambda; the delay goes on, but the test is still
            // marked as failed.
            QVERIFY(!cancelButton(window)->isEnabled());
        }
    };

    QVERIFY(WaitBeforeStart(5, cancelConnect, nullptr, 20ms));

    QVERIFY(cancelConnect);
    // The list ends with the second in which Cancel was pressed, so no further one was shown.
    QCOMPARE(watcher.messages,
             QStringList({"Please wait 5 seconds", "Please wait 4 seconds", "Please wait 3 seconds"}));
    QVERIFY(!visibleWaitWindow());
}

void TestConnectionTimeout::noDelayBelowTwoSeconds_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addRow("1 second") << 1;
    QTest::addRow("none") << 0;
    QTest::addRow("negative") << -3;
}

// A window that flashed up would be gone by the time the call returns, so shows are counted by an
// event filter on the application during the call.
void TestConnectionTimeout::noDelayBelowTwoSeconds()
{
    QFETCH(int, seconds);
    bool cancelConnect = false;
    ShowCounter counter;
    qApp->installEventFilter(&counter);
    const bool cancelled = WaitBeforeStart(seconds, cancelConnect, nullptr, 20ms);
    // Removed before the checks, as a failing QVERIFY returns at once.
    qApp->removeEventFilter(&counter);
    QVERIFY(!cancelled);
    QCOMPARE(counter.shows, 0);
    QVERIFY(!cancelConnect);
}

// The wait window is a widget and needs a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestConnectionTimeout)
#include "tst_connectiontimeout.moc"
