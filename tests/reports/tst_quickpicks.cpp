// The quick pick list on the engine named by QUORVEL_TEST_ENGINE, read from a
// real SQLite file or PostgreSQL server, with the periods computed on a clock
// the test sets.

#include "FakeClock.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"
#include "reports/clsQuickPicks.h"

#include <QTest>

namespace {

// Loads quick picks from a real database through clsQuickPicks and compares the rows and the
// periods computed from them with dates written out by hand. initTestCase creates one fresh
// database, and the tests share it through m_conn. Before each test except rowsOfANewDatabase,
// init replaces the table's rows with a known list, so that test has to run before the others to
// see what database creation left. Tests that compute periods pass a FakeClock to the list, which
// keeps the expected dates independent of the day the tests run.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Puts a time on the date of zeroDate(), the form in which TimeFrom and TimeTo return it, so the
// two can be compared as whole QDateTime values.
QDateTime timeOfDay(int h, int mi, int s = 0)
{
    return QDateTime(zeroDate().date(), QTime(h, mi, s));
}

// Wednesday 15 May 2024, 14:37:20.
const QDateTime kWednesday = at(2024, 5, 15, 14, 37, 20);

} // namespace

class TestQuickPicks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Has to stay the first test: Qt Test runs the slots in the order of their declaration, and
    // init deletes these rows before any other test.
    void rowsOfANewDatabase();
    void periodsOfTheNewRows_data();
    void periodsOfTheNewRows();
    void periodsOfOtherRules_data();
    void periodsOfOtherRules();
    void noonIsChangedInMemoryOnly();
    void timesDropTheStoredDate();
    void indexOfFindsTheFirstExactMatch();
    void itemsPositioning();
    void emptyTable();
    void failedLoadLeavesNoRows();

private:
    void addPick(int value, int code, const QDateTime &from, const QDateTime &to, const QString &description);

    // Declared before m_conn and so destroyed after it: the test lets go of its connection before
    // the database object goes.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
};

void TestQuickPicks::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    // The function returns an error text, so an empty string means success.
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

// Qt Test calls this before every row of a data-driven test too, so a pick added for one row is
// gone before the next.
void TestQuickPicks::init()
{
    // The rows CreateDatabase wrote, as initTestCase left them.
    if (QByteArray(QTest::currentTestFunction()) == "rowsOfANewDatabase")
        return;
    // Each other test starts from the same rows, written by the test in their order.
    QVERIFY(m_conn->runText("DELETE FROM QuickPicks").ok());
    // The position in this list is the row number used by the period data and by itemsPositioning,
    // so a new entry in the middle would shift both. The two Current Month rows differ only in
    // their code.
    const QList<std::tuple<int, int, QString>> rows{
        {0, 0, "Current Month"},    {0, 1, "Current Month"},    {5, 1, "The Past 5 Days"}, {7, 1, "The Past 7 Days"},
        {31, 1, "The Past 31 Days"}, {2, 2, "The Past 2 Hours"}, {6, 2, "The Past 6 Hours"}};
    for (const auto &[value, code, description] : rows)
        addPick(value, code, timeOfDay(0, 0), timeOfDay(23, 59, 59), description);
}

void TestQuickPicks::addPick(int value, int code, const QDateTime &from, const QDateTime &to,
                             const QString &description)
{
    // The values are bound by position, so their order has to follow the statement. A failed check
    // here marks the test as failed but returns only from this helper.
    const auto r = m_conn->run(Sql::Id::InsertQuickPick, {value, code, from, to, description, 1, 1});
    QVERIFY2(r.ok(), qPrintable(r.error));
}

void TestQuickPicks::rowsOfANewDatabase()
{
    // What CreateDatabase wrote, read back through the list.
    clsQuickPicks picks;
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    // Each row becomes one string such as "The Past 5 Days|5|1", so the single comparison at the
    // end checks number, order and content together.
    QStringList read;
    for (int i = 0; i < picks.Count(); ++i) {
        clsQuickPick &p = picks.Items(i);
        QVERIFY(p.Enabled());
        QVERIFY(p.BuiltIn());
        QCOMPARE(p.TimeFrom(), timeOfDay(0, 0));
        QCOMPARE(p.TimeTo(), timeOfDay(23, 59, 59));
        read << QStringLiteral("%1|%2|%3").arg(p.Description()).arg(p.Value()).arg(p.Code());
    }
    QCOMPARE(read, QStringList({"Current Month|0|0", "Current Month|0|1", "The Past 5 Days|5|1",
                                "The Past 7 Days|7|1", "The Past 31 Days|31|1", "The Past 2 Hours|2|2",
                                "The Past 6 Hours|6|2"}));
}

// Code 0 starts on the first of the month, code 1 goes back Value days from today, and code 2 goes
// back Value hours from the present time. With the stored end of 23:59:59 each period ends with
// the clock's day.
void TestQuickPicks::periodsOfTheNewRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    const QDateTime endOfDay = at(2024, 5, 15, 23, 59, 59);
    QTest::addRow("current month") << 0 << kWednesday << at(2024, 5, 1) << endOfDay;
    // Code 1 with value 0 goes back no days, so this period is today alone despite the
    // description.
    QTest::addRow("current month, code 1") << 1 << kWednesday << at(2024, 5, 15) << endOfDay;
    QTest::addRow("past 5 days") << 2 << kWednesday << at(2024, 5, 10) << endOfDay;
    QTest::addRow("past 7 days") << 3 << kWednesday << at(2024, 5, 8) << endOfDay;
    // From 15 May, 15 days lead back to 30 April and the other 16 to 14 April.
    QTest::addRow("past 31 days") << 4 << kWednesday << at(2024, 4, 14) << endOfDay;
    // Hours are taken from the time itself, not from the start of the day: 14:37:20 less two hours
    // is 12:37:20.
    QTest::addRow("past 2 hours") << 5 << kWednesday << at(2024, 5, 15, 12, 37, 20) << endOfDay;
    QTest::addRow("past 6 hours") << 6 << kWednesday << at(2024, 5, 15, 8, 37, 20) << endOfDay;
    // 01:10 less two hours falls on the day before, at 23:10, while the end stays on the clock's
    // day.
    QTest::addRow("past 2 hours after midnight")
        << 5 << at(2024, 5, 15, 1, 10) << at(2024, 5, 14, 23, 10) << endOfDay;
    // 14:37:20.999 still gives 12:37:20: the fraction is cut off, not rounded up.
    QTest::addRow("past 2 hours drops milliseconds")
        << 5 << kWednesday.addMSecs(999) << at(2024, 5, 15, 12, 37, 20) << endOfDay;
    QTest::addRow("past 31 days over a year end")
        << 4 << at(2024, 1, 5, 9, 0) << at(2023, 12, 5) << at(2024, 1, 5, 23, 59, 59);
    // Five days back from 2 March pass 29 February and reach the 26th; in a common year they would
    // reach the 25th.
    QTest::addRow("past 5 days over a leap day")
        << 2 << at(2024, 3, 2, 9, 0) << at(2024, 2, 26) << at(2024, 3, 2, 23, 59, 59);
    QTest::addRow("current month on its first day")
        << 0 << at(2024, 2, 1, 0, 0, 1) << at(2024, 2, 1) << at(2024, 2, 1, 23, 59, 59);
    QTest::addRow("current month on a leap day")
        << 0 << at(2024, 2, 29, 18, 0) << at(2024, 2, 1) << at(2024, 2, 29, 23, 59, 59);
}

void TestQuickPicks::periodsOfTheNewRows()
{
    QFETCH(int, row);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    // The list gets the address of the clock, so the clock is declared first and outlives it.
    FakeClock clock(now);
    clsQuickPicks picks(&clock);
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    // Checked before Items is called, so that each row number from the data, 0 to 6, is known to
    // exist.
    QCOMPARE(picks.Count(), 7);
    QCOMPARE(picks.Items(row).GenerateDateTimeFrom(), from);
    QCOMPARE(picks.Items(row).GenerateDateTimeTo(), to);
}

void TestQuickPicks::periodsOfOtherRules_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<QDateTime>("timeFrom");
    QTest::addColumn<QDateTime>("timeTo");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    // A stored end of exactly 12:00:00 is read as the end of the day.
    QTest::addRow("noon ends the period at the end of the day")
        << 7 << 1 << timeOfDay(0, 0) << timeOfDay(12, 0) << at(2024, 5, 8) << at(2024, 5, 15, 23, 59, 59);
    // Midnight gets no such treatment: the period stops at 00:00 on 15 May.
    QTest::addRow("midnight ends the period as today begins")
        << 7 << 1 << timeOfDay(0, 0) << timeOfDay(0, 0) << at(2024, 5, 8) << at(2024, 5, 15);
    // One second past noon is already an ordinary time, so the special case must compare the exact
    // time and not the hour.
    QTest::addRow("a second after noon is kept")
        << 0 << 1 << timeOfDay(8, 0) << timeOfDay(12, 0, 1) << at(2024, 5, 15, 8, 0) << at(2024, 5, 15, 12, 0, 1);
    QTest::addRow("today only, from a time of day")
        << 0 << 1 << timeOfDay(7, 30) << timeOfDay(19, 15) << at(2024, 5, 15, 7, 30) << at(2024, 5, 15, 19, 15);
    QTest::addRow("the month from a time of day")
        << 0 << 0 << timeOfDay(6, 0) << timeOfDay(18, 0) << at(2024, 5, 1, 6, 0) << at(2024, 5, 15, 18, 0);
    // 24 of the 30 hours lead back to 14 May 14:37:20 and the other six to 08:37:20. TimeFrom of
    // 06:00 has no effect, but TimeTo still sets the end.
    QTest::addRow("hours ignore TimeFrom")
        << 30 << 2 << timeOfDay(6, 0) << timeOfDay(20, 0) << at(2024, 5, 14, 8, 37, 20) << at(2024, 5, 15, 20, 0);
    QTest::addRow("an unknown code gives the zero date")
        << 5 << 3 << timeOfDay(0, 0) << timeOfDay(23, 59, 59) << zeroDate() << zeroDate();
    // The stored end is noon here, which shows that an unknown code takes precedence over the noon
    // rule.
    QTest::addRow("a negative code gives the zero date")
        << 5 << -1 << timeOfDay(0, 0) << timeOfDay(12, 0) << zeroDate() << zeroDate();
}

void TestQuickPicks::periodsOfOtherRules()
{
    QFETCH(int, value);
    QFETCH(int, code);
    QFETCH(QDateTime, timeFrom);
    QFETCH(QDateTime, timeTo);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    addPick(value, code, timeFrom, timeTo, "Rule under test");
    FakeClock clock(kWednesday);
    clsQuickPicks picks(&clock);
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    const int i = picks.IndexOf("Rule under test");
    // The added pick follows the seven rows of init, so its index is 7.
    QCOMPARE(i, 7);
    QCOMPARE(picks.Items(i).GenerateDateTimeFrom(), from);
    QCOMPARE(picks.Items(i).GenerateDateTimeTo(), to);
}

void TestQuickPicks::noonIsChangedInMemoryOnly()
{
    addPick(1, 1, timeOfDay(0, 0), timeOfDay(12, 0), "Noon");
    FakeClock clock(kWednesday);
    clsQuickPicks picks(&clock);
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    clsQuickPick &p = picks.Items(picks.IndexOf("Noon"));
    QCOMPARE(p.TimeTo(), timeOfDay(12, 0));
    // Called for its side effect: working out the end replaces a noon TimeTo in the loaded row
    // with 23:59:59.
    p.GenerateDateTimeTo();
    QCOMPARE(p.TimeTo(), timeOfDay(23, 59, 59));
    // The table keeps noon: the next Load reads it again.
    QCOMPARE(picks.Load().error, QString());
    QCOMPARE(picks.Items(picks.IndexOf("Noon")).TimeTo(), timeOfDay(12, 0));
}

// Only the time of day counts, in whole seconds: 1900 and 2031 disappear, and so do the 250
// milliseconds. With value 1 and code 1 the period then starts on 14 May at 06:30:15.
void TestQuickPicks::timesDropTheStoredDate()
{
    // Some servers store a time-only value on 1 January 1900.
    addPick(1, 1, at(1900, 1, 1, 6, 30, 15).addMSecs(250), at(2031, 7, 9, 21, 45), "Dated");
    FakeClock clock(kWednesday);
    clsQuickPicks picks(&clock);
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    clsQuickPick &p = picks.Items(picks.IndexOf("Dated"));
    QCOMPARE(p.TimeFrom(), timeOfDay(6, 30, 15));
    QCOMPARE(p.TimeTo(), timeOfDay(21, 45));
    QCOMPARE(p.GenerateDateTimeFrom(), at(2024, 5, 14, 6, 30, 15));
    QCOMPARE(p.GenerateDateTimeTo(), at(2024, 5, 15, 21, 45));
}

// The match is sensitive to case and to trailing blanks. IndexOf also moves the list's current
// row, which is the one SelectedItem reads.
void TestQuickPicks::indexOfFindsTheFirstExactMatch()
{
    clsQuickPicks picks;
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    QCOMPARE(picks.IndexOf("Current Month"), 0);
    QCOMPARE(picks.SelectedItem().Code(), 0); // the first of the two rows of that name
    QCOMPARE(picks.IndexOf("The Past 6 Hours"), 6);
    QCOMPARE(picks.IndexOf("the past 6 hours"), -1);
    QCOMPARE(picks.IndexOf("The Past 6 Hours "), -1);
    QCOMPARE(picks.IndexOf(QString()), -1);
    // A search that found nothing leaves the list on the last row it looked at.
    QCOMPARE(picks.SelectedItem().Description(), "The Past 6 Hours");
}

void TestQuickPicks::itemsPositioning()
{
    clsQuickPicks picks;
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    // One view for every row: it shows whatever row was asked for last.
    clsQuickPick &first = picks.Items(0);
    clsQuickPick &last = picks.Items(6);
    QCOMPARE(&first, &last);
    QCOMPARE(first.Description(), "The Past 6 Hours");
    // The order mixes steps back, steps forward, jumps and a repeated row, so a lookup cannot
    // depend on which row was shown before.
    for (int i : {5, 4, 2, 3, 0, 1, 1, 6})
        QCOMPARE(picks.Items(i).Value(), (QList<int>{0, 0, 5, 7, 31, 2, 6}).at(i));
    // Changes stay in memory and go with the next Load.
    QVERIFY(picks.Items(2).setDescription("Changed"));
    QCOMPARE(picks.IndexOf("Changed"), 2);
    QCOMPARE(picks.Load().error, QString());
    QCOMPARE(picks.IndexOf("Changed"), -1);
    QCOMPARE(picks.IndexOf("The Past 5 Days"), 2);
}

void TestQuickPicks::emptyTable()
{
    QVERIFY(m_conn->runText("DELETE FROM QuickPicks").ok());
    clsQuickPicks picks;
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    QCOMPARE(picks.Count(), 0);
    QCOMPARE(picks.IndexOf("Current Month"), -1);
    // Asking an empty list for a row still gives a usable view: its text is empty, its id is 0,
    // and its setter returns false.
    clsQuickPick &p = picks.Items(0);
    QCOMPARE(p.Description(), QString());
    QCOMPARE(p.id(), 0);
    QVERIFY(!p.setDescription("nothing to write to"));
}

void TestQuickPicks::failedLoadLeavesNoRows()
{
    clsQuickPicks picks;
    picks.Init(m_conn);
    QCOMPARE(picks.Load().error, QString());
    // Seven rows are loaded first, so the later count of 0 shows that a failed Load clears old
    // rows.
    QCOMPARE(picks.Count(), 7);
    QVERIFY(m_conn->runText("DROP TABLE QuickPicks").ok());
    const Status failed = picks.Load();
    // Put the table back before any check can end the test.
    auto server = m_db.connect(true);
    QVERIFY(modDatabase::CreateQuickPicksTable(*server).ok());
    QVERIFY(!failed.ok());
    QCOMPARE(picks.Count(), 0);
    QCOMPARE(picks.IndexOf("Current Month"), -1);
}

// The tests need no window system, so a core application object is enough.
QTEST_GUILESS_MAIN(TestQuickPicks)
#include "tst_quickpicks.moc"
