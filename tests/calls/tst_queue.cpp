// The active-call queue against a real database (the engine named by
// QUORVEL_TEST_ENGINE): what each text from the controller writes.

#include "Faults.h"
#include "TestDatabases.h"
#include "callpoints/clsCallPoints.h"
#include "calls/clsQueueItems.h"
#include "database/modDatabase.h"
#include "platform/SoundPlayer.h"
#include "settings/AppSettings.h"

#include <QSignalSpy>
#include <QTest>

namespace {
} // namespace

// Feeds controller texts to ProcessCallPoint and compares the rows left in CallTransactions, and
// in the table-driven cases also the signals sent and sounds played. initTestCase builds the
// database from nothing and adds three named call points; init empties the calls and resets the
// settings and recorded sounds before each test. The tests get their queue from makeQueue, over
// one shared connection, and rows() reduces the table to short strings. Only the tests about the
// loaded list call LoadFromDatabase; the others show that recording and clearing work without it.
class TestQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void texts_data();
    void texts();
    void clearFindsTheOpenRowNotTheList();
    void openCallsOrderAndWindow();
    void lineNoiseDoesNoHarm_data();
    void lineNoiseDoesNoHarm();
    void lostConnectionStopsAtTheFailingRecord();

private:
    QStringList rows();
    std::unique_ptr<clsQueueItems> makeQueue();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    // The queues hold pointers to this and to m_sounds, so both must outlive them. The queues are
    // local to the tests, and init resets these objects in place.
    AppSettings m_settings;
    RecordingSounds m_sounds;
};

void TestQueue::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    // Dropped first so that CreateDatabase and UpgradeDatabase start from nothing, whatever an
    // earlier run left behind.
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    // release() passes ownership on to m_conn, so the connection has one owner and is freed once.
    m_conn = DbConnectionPtr(m_db.connect(true).release());
    clsCallPoints points;
    points.Init(m_conn);
    QVERIFY(points.Load() >= 0);
    // Added as "1", "5" and "7", but the controller's texts carry four digits: the cases below
    // expect these names under 0001, 0005 and 0007.
    QVERIFY(points.Add("1", "Bathroom 1") >= 0);
    QVERIFY(points.Add("5", "Room 5") >= 0);
    QVERIFY(points.Add("7", "Nurse's Station") >= 0);
}

void TestQueue::init()
{
    // The connection is shared by all tests, and the lost-connection test leaves it closed.
    if (!m_conn->isOpen())
        QVERIFY(m_conn->open());
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
    m_settings = AppSettings{};
    m_sounds.played.clear();
}

std::unique_ptr<clsQueueItems> TestQueue::makeQueue()
{
    auto queue = std::make_unique<clsQueueItems>();
    queue->setSettings(&m_settings);
    queue->setSoundPlayer(&m_sounds);
    // A failed Init is only reported, since QVERIFY cannot be used in a function that returns a
    // value. The test gets the queue all the same, and its own checks then fail with the reason
    // printed before them.
    if (!queue->Init(m_conn, 1))
        qWarning() << queue->lastError();
    return queue;
}

// Gives one string per call in the order of insertion, such as "0001|Bathroom 1|NA|0|open". The
// end is reduced to open or ended because its exact time differs from run to run.
QStringList TestQueue::rows()
{
    QStringList result;
    auto r = m_conn->runText("SELECT CallPointCode, CallPoint, CallCode, CallClosed, CallEnd FROM CallTransactions "
                             "ORDER BY TransID");
    while (r.query.next()) {
        const bool endIsZero = DbConnection::toDateTime(r.query.value(4)) == zeroDate();
        result << QStringList{r.query.value(0).toString(), r.query.value(1).toString(), r.query.value(2).toString(),
                              r.query.value(3).toString(), endIsZero ? "open" : "ended"}
                      .join('|');
    }
    return result;
}

void TestQueue::texts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("normalSound");
    QTest::addColumn<QStringList>("expected");
    // callIns counts texts and changes counts records. A text with two records gives 1 and 2, and
    // a clear that finds no open call still gives 1 and 1.
    QTest::addColumn<int>("callIns");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QStringList>("sounds");
    const QString a1 = "0001|Bathroom 1|NA|0|open";
    const QString asterisk = "SystemAsterisk";
    QTest::addRow("assist call") << QStringList{"NA0001\r"} << false << QStringList{a1} << 1 << 1
                                 << QStringList{asterisk};
    QTest::addRow("without separator") << QStringList{"NA0001"} << false << QStringList{a1} << 1 << 1
                                       << QStringList{asterisk};
    // Two characters of code and four of point make six, so a text of five is dropped before any
    // signal.
    QTest::addRow("five characters") << QStringList{"NA001"} << false << QStringList{} << 0 << 0 << QStringList{};
    QTest::addRow("two records, normal sound off")
        << QStringList{"NA0001\rNN0002\r"} << false << QStringList{a1, "0002|0002|NN|0|open"} << 1 << 2
        << QStringList{asterisk};
    // A record takes six characters and the one after it is skipped as the separator, whatever it
    // is. Here that is the first N of NN0002, and the remaining "N0002" holds no code.
    QTest::addRow("separator eats the next code")
        << QStringList{"NA0001NN0002"} << false << QStringList{a1} << 1 << 1 << QStringList{asterisk};
    QTest::addRow("stray characters") << QStringList{"xyNA0001\r"} << false << QStringList{a1} << 1 << 1
                                      << QStringList{asterisk};
    // The text is long enough to be announced with CallIn, but no code is recognised in it, so
    // nothing is written and Changed stays silent.
    QTest::addRow("lower case records nothing")
        << QStringList{"na0001\r"} << false << QStringList{} << 1 << 0 << QStringList{};
    // The six-character minimum applies to the whole text, not to each record. The last record
    // takes what is left, "00", as its point, and with no such point in the list that also becomes
    // the name.
    QTest::addRow("cut-off last record") << QStringList{"NA0001\rNN00"} << false << QStringList{a1, "00|00|NN|0|open"}
                                         << 1 << 2 << QStringList{asterisk};
    // NC is found first and takes "NA00" as its point, which has no open call. The next character
    // is skipped as the separator, so the NA inside the text is never read as a call.
    QTest::addRow("clear code first") << QStringList{"NCNA0001"} << false << QStringList{} << 1 << 1 << QStringList{};
    // A repeated call adds no second row while the first is open, but it is announced and sounded
    // again.
    QTest::addRow("second call of an open point")
        << QStringList{"NN0005\r", "NN0005\r"} << true << QStringList{"0005|Room 5|NN|0|open"} << 2 << 2
        << QStringList{"SystemExclamation", "SystemExclamation"};
    QTest::addRow("clear before any reload")
        << QStringList{"NA0001\r", "NC0001\r"} << false << QStringList{"0001|Bathroom 1|NA|1|ended"} << 2 << 2
        << QStringList{asterisk};
    // A call after a clear gets a new row instead of reopening the old one. Only the NA call is
    // heard: the normal sound is off and a clear makes none.
    QTest::addRow("call, clear, call, clear")
        << QStringList{"NA0001\r", "NC0001\r", "NN0001\r", "NC0001\r"} << false
        << QStringList{"0001|Bathroom 1|NA|1|ended", "0001|Bathroom 1|NN|1|ended"} << 4 << 4 << QStringList{asterisk};
    QTest::addRow("clear without a call")
        << QStringList{"NC0009\r"} << false << QStringList{} << 1 << 1 << QStringList{};
    QTest::addRow("point not in the list")
        << QStringList{"NA9999\r"} << false << QStringList{"9999|9999|NA|0|open"} << 1 << 1 << QStringList{asterisk};
    QTest::addRow("name with an apostrophe")
        << QStringList{"NN0007\r"} << false << QStringList{"0007|Nurse's Station|NN|0|open"} << 1 << 1 << QStringList{};
}

void TestQueue::texts()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, normalSound);
    QFETCH(QStringList, expected);
    QFETCH(int, callIns);
    QFETCH(int, changes);
    QFETCH(QStringList, sounds);
    m_settings.NormalSound = normalSound;
    auto queue = makeQueue();
    // The spies are attached after makeQueue, so signals sent during Init would not be counted.
    QSignalSpy callIn(queue.get(), &clsQueueItems::CallIn);
    QSignalSpy changed(queue.get(), &clsQueueItems::Changed);
    for (const QString &text : texts)
        QVERIFY(queue->ProcessCallPoint(text).ok);
    QCOMPARE(rows(), expected);
    QCOMPARE(callIn.count(), callIns);
    QCOMPARE(changed.count(), changes);
    QCOMPARE(m_sounds.played, sounds);
}

void TestQueue::clearFindsTheOpenRowNotTheList()
{
    // The loaded list holds a just-closed row of point 0001 beside its new open one.
    auto queue = makeQueue();
    queue->setTimeout(60); // the closed row stays in the list however slow the machine is
    QVERIFY(queue->ProcessCallPoint("NA0001\rNC0001\r").ok);
    QVERIFY(queue->ProcessCallPoint("NA0001\r").ok);
    QVERIFY(queue->LoadFromDatabase());
    QCOMPARE(queue->Count(), 2);
    // Both rows may start in the same second: their order in the list is not the point.
    QCOMPARE(int(queue->Items(0).CallClosed()) + int(queue->Items(1).CallClosed()), 1);
    // The list now holds two rows for 0001. Taking the first match from it could pick the closed
    // one and leave the new call open, so the row to close has to be looked for by its open state.
    QVERIFY(queue->ProcessCallPoint("NC0001\r").ok);
    QCOMPARE(rows(), (QStringList{"0001|Bathroom 1|NA|1|ended", "0001|Bathroom 1|NA|1|ended"}));

    // A row already closed is never closed again: its end stays.
    auto first = m_conn->runText("SELECT CallEnd FROM CallTransactions ORDER BY TransID");
    QVERIFY(first.query.next());
    const QDateTime end = DbConnection::toDateTime(first.query.value(0));
    // Ends the read before the queue writes over the same connection; on SQLite an unfinished
    // SELECT keeps its read transaction open.
    first.query.finish();
    // Both rows are closed by now, so this clear has nothing to find and must still succeed.
    QVERIFY(queue->ProcessCallPoint("NC0001\r").ok);
    auto again = m_conn->runText("SELECT CallEnd FROM CallTransactions ORDER BY TransID");
    QVERIFY(again.query.next());
    QCOMPARE(DbConnection::toDateTime(again.query.value(0)), end);
}

void TestQueue::openCallsOrderAndWindow()
{
    auto queue = makeQueue();
    // Server-clock times: closed 3 s and 7 s ago (either side of the 5-second window,
    // with room for a slow machine), an assist call after a normal one.
    auto now = m_conn->run(Sql::Id::ServerTime);
    QVERIFY(now.query.next());
    const QDateTime server = DbConnection::toDateTime(now.query.value(0));
    now.query.finish();
    // QVERIFY returns only from this lambda: a failed insert is recorded, but the test runs on.
    // The point also serves as the call's name.
    auto insert = [&](const QString &point, const QString &code, const QDateTime &start, const QDateTime &end,
                      int closed) {
        QVERIFY(m_conn
                    ->runText("INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, CallEnd, "
                              "CallCode, CallType, CallClosed) VALUES (?, ?, ?, ?, ?, '', ?)",
                              {point, point, start, end, code, closed})
                    .ok());
    };
    insert("0010", "NN", server.addSecs(-600), zeroDate(), 0);
    insert("0011", "NA", server.addSecs(-300), zeroDate(), 0);
    insert("0012", "NN", server.addSecs(-60), server.addSecs(-3), 1);
    insert("0013", "NN", server.addSecs(-60), server.addSecs(-7), 1);
    QVERIFY(queue->LoadFromDatabase());
    QStringList loaded;
    for (int i = 0; i < queue->Count(); ++i)
        loaded << queue->Items(i).CallPointCode();
    // 0011 leads as the only NA call although 0010 is five minutes older. 0012, closed 3 s ago, is
    // still inside the window; 0013, closed 7 s ago, is not, so IndexOf gives -1 for it though its
    // row is in the table.
    QCOMPARE(loaded, (QStringList{"0011", "0010", "0012"}));
    QCOMPARE(queue->IndexOf("0012"), 2);
    QCOMPARE(queue->IndexOf("0013"), -1);
    QCOMPARE(queue->Items(0).ServerDateTime(), queue->Items(2).ServerDateTime());
}

void TestQueue::lineNoiseDoesNoHarm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("storedCode");
    QTest::addRow("apostrophe") << "NA'001\r"
                                << "'001";
    // The point is the four characters after NN, here "';DR", stored as plain data. The rest of
    // the text holds no further code.
    QTest::addRow("statement text") << "NN';DROP TABLE CallTransactions;--\r"
                                    << "';DR";
    // Each NUL comes back as U+FFFD, since PostgreSQL text cannot hold a NUL. The string is put
    // together in pieces because a literal converted to QString would end at its first NUL.
    QTest::addRow("NUL bytes") << QString("NA") + QChar(0) + QChar(0) + "01\r"
                               << QString(QChar(0xfffd)) + QChar(0xfffd) + "01";
    // The final 1 is written as \x31 because a plain 1 after \x80 would be read as another digit
    // of that escape.
    QTest::addRow("bytes above 127") << QString::fromLatin1("NA\xe9\xff\x80\x31\r")
                                     << QString::fromLatin1("\xe9\xff\x80\x31");
    QString junk;
    // 7919 is odd, so every run of 256 characters holds each value once. Each value is 17 below
    // the one before it, modulo 256, so N (78) is always followed by = (61) and the codes NA, NN
    // and NC cannot arise. The empty expected code skips the check of a stored row.
    for (int i = 0; i < 64 * 1024; ++i)
        junk += QChar((i * 7919) % 256);
    QTest::addRow("64 KiB of junk") << junk << QString();
}

void TestQueue::lineNoiseDoesNoHarm()
{
    QFETCH(QString, text);
    QFETCH(QString, storedCode);
    auto queue = makeQueue();
    const auto result = queue->ProcessCallPoint(text);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(m_conn->tableExists("CallTransactions"));
    if (!storedCode.isEmpty()) {
        auto r = m_conn->runText("SELECT CallPointCode FROM CallTransactions");
        QVERIFY(r.query.next());
        QCOMPARE(r.query.value(0).toString(), storedCode);
    }
    // The table still takes ordinary calls afterwards.
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
    // The same queue object is used again, so this also shows that the noise left nothing behind
    // in it that spoils the next text.
    QVERIFY(queue->ProcessCallPoint("NA0001\r").ok);
    QCOMPARE(rows(), QStringList{"0001|Bathroom 1|NA|0|open"});
}

void TestQueue::lostConnectionStopsAtTheFailingRecord()
{
    auto queue = makeQueue();
    QVERIFY(queue->ProcessCallPoint("NA0001\r").ok);
    // Unlike the list's LoadOpenCalls, ProcessCallPoint does not reopen a closed connection; it
    // reports the failure to its caller.
    m_conn->close();
    const QString text = "NC0001\rNN0005\r";
    const auto result = queue->ProcessCallPoint(text);
    QVERIFY(!result.ok);
    // The clear stands at the very start of the text and is the first to need the database, so the
    // failure is placed at 0, with NN0005 still to come after it.
    QCOMPARE(result.failedAt, 0);
    QVERIFY(!result.error.isEmpty());
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestQueue)
#include "tst_queue.moc"
