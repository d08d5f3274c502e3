// The write-ahead journal and the intake against their faults: a second station
// on the same journal (in this process and in another), a full disk (a small
// tmpfs), a folder in the journal's place, a read-only journal folder (a tmpfs
// remounted read-only: as root a folder's mode bits stop nothing), a torn entry,
// a journal of the older format, a crash of a real process after each stored
// record, and a record the database refuses for its own content (a trigger).
// The journal is written on the intake's thread and, as in the station, by a
// JournalWriter on a thread of its own; a FIFO in the journal's place holds that
// thread in a write for as long as the test wants.
// The intake runs against a real SQLite database. Mounting needs root, as CI
// runs; elsewhere those cases fail.

#include "Faults.h"
#include "TestDatabases.h"
#include "callpoints/clsCallPoints.h"
#include "calls/CallIntake.h"
#include "calls/CallJournal.h"
#include "calls/JournalWriter.h"
#include "calls/clsQueueItems.h"
#include "database/modDatabase.h"
#include "platform/SoundPlayer.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The child: holds the journal at path until it is killed.
int holdJournal(const QString &path)
{
    CallJournal journal(path);
    if (!journal.lock())
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    std::getchar();
    return 0;
}

// The child: stores a text through the intake and dies at once after the given stored record.
// Threaded: the journal is written by a JournalWriter on its own thread, as in the station.
int crashAfter(int records, const QString &journalPath, const QString &connectionString, const QString &text,
               bool threaded)
{
    auto conn = std::make_shared<DbConnection>();
    conn->setConnectionString(connectionString);
    if (!conn->open())
        return 2;
    clsQueueItems queue;
    if (!queue.Init(conn, 1))
        return 2;
    CallJournal journal(journalPath);
    JournalWriter writer(journal);
    CallIntake intake(queue, journal);
    if (threaded)
        intake.setJournalWriter(&writer);
    int stored = 0;
    QObject::connect(&intake, &CallIntake::recordStored, &intake, [&stored, records] {
        if (++stored == records)
            std::_Exit(3); // no destructor, no flush: as a killed process
    });
    intake.handlePolled(text, 0);
    if (!threaded)
        return 0;
    QTimer::singleShot(20000, &intake, [] { QCoreApplication::exit(4); }); // never stored that many
    return QCoreApplication::exec();
}

const QDateTime kArrival{QDate(2026, 3, 5), QTime(15, 15, 0)};

} // namespace

class TestCallJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void secondJournalIsRefused();
    void journalHeldByAnotherProcess_data();
    void journalHeldByAnotherProcess();
    void filesAreTheOwnersAlone_data();
    void filesAreTheOwnersAlone();
    void fullDiskLosesNothing();
    void heldStartOfARecordSurvivesTheEnd_data();
    void heldStartOfARecordSurvivesTheEnd();
    void tornEntryDoesNotDamageTheNext_data();
    void tornEntryDoesNotDamageTheNext();
    void olderJournalIsReplayed();
    void crashWritesNothingTwice_data();
    void crashWritesNothingTwice();
    void refusedRecordGoesToTheRejectedFile();
    void failedJournalKeepsCallsInMemory_data();
    void failedJournalKeepsCallsInMemory();
    void textWaitsForItsJournalWrite();
    void recordsWaitForTheMarksBeforeThem();
    void queuedJournalWritesOutliveTheIntake();
    void earlierJournalThatCannotBeMarkedIsStoredOnce();
    void readOnlyJournalFolderIsLeftAlone();

private:
    std::unique_ptr<clsQueueItems> makeQueue();
    QStringList rows();
    QStringList rowTimes();

    TestDatabase m_db{Engine::Sqlite};
    DbConnectionPtr m_conn;
    AppSettings m_settings;
};

void TestCallJournal::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QVERIFY(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error.isEmpty());
    m_conn = DbConnectionPtr(m_db.connect(true).release());
    clsCallPoints points;
    points.Init(m_conn);
    QVERIFY(points.Load() >= 0);
    QVERIFY(points.Add("1", "Bathroom 1") >= 0);
    QVERIFY(points.Add("5", "Room 5") >= 0);
    m_settings.AlertSound = false;
    m_settings.NormalSound = false;
}

void TestCallJournal::init()
{
    if (!m_conn->isOpen())
        QVERIFY(m_conn->open());
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
    QVERIFY(m_conn->runText("DROP TRIGGER IF EXISTS RefusePoint666").ok());
}

std::unique_ptr<clsQueueItems> TestCallJournal::makeQueue()
{
    auto queue = std::make_unique<clsQueueItems>();
    queue->setSettings(&m_settings);
    if (!queue->Init(m_conn, 1))
        qWarning() << queue->lastError();
    return queue;
}

QStringList TestCallJournal::rows()
{
    QStringList result;
    if (!m_conn->isOpen() && !m_conn->open())
        return {"no connection"};
    auto r = m_conn->runText("SELECT CallPointCode, CallCode, CallClosed FROM CallTransactions ORDER BY TransID");
    while (r.query.next())
        result << r.query.value(0).toString() + '|' + r.query.value(1).toString() + '|' + r.query.value(2).toString();
    return result;
}

QStringList TestCallJournal::rowTimes()
{
    QStringList result;
    auto r = m_conn->runText("SELECT CallPointCode, CallStart, CallEnd FROM CallTransactions ORDER BY TransID");
    while (r.query.next())
        result << r.query.value(0).toString() + '|' + DbConnection::toDateTime(r.query.value(1)).toString("HH:mm:ss") +
                      '|' + DbConnection::toDateTime(r.query.value(2)).toString("HH:mm:ss");
    return result;
}

void TestCallJournal::secondJournalIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("quorvel/journal");
    auto first = std::make_unique<CallJournal>(path);
    QVERIFY(first->append({kArrival, "NA0001\r", 0})); // the first use takes the lock

    CallJournal second(path);
    QString error;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("is held by another station"));
    QVERIFY(!second.lock(&error));
    QVERIFY2(error.contains(path) && error.contains("another station"), qPrintable(error));
    // The second uses none of it: it neither sees nor changes what the first keeps.
    QVERIFY(second.isEmpty());
    QVERIFY(second.entries().isEmpty());
    QVERIFY(!second.append({kArrival, "NN0005\r", 0}));
    QVERIFY(!second.replaceWith({}));
    QCOMPARE(first->entries(), (QList<CallJournal::Entry>{{kArrival, "NA0001\r", 0, 1}}));

    // The lock goes with its holder; a refused journal stays refused.
    first.reset();
    QVERIFY(!second.append({kArrival, "NN0005\r", 0}));
    CallJournal next(path);
    QVERIFY(next.lock());
    QCOMPARE(next.entries(), (QList<CallJournal::Entry>{{kArrival, "NA0001\r", 0, 1}}));
}

void TestCallJournal::journalHeldByAnotherProcess_data()
{
    QTest::addColumn<bool>("station"); // a station's journal, else flock(1) on the lock file
    QTest::addRow("another station") << true;
    QTest::addRow("flock(1) on the lock file") << false;
}

void TestCallJournal::journalHeldByAnotherProcess()
{
    QFETCH(bool, station);
    QTemporaryDir dir;
    const QString path = dir.filePath("quorvel/journal");
    {
        CallJournal writer(path);
        QVERIFY(writer.append({kArrival, "NA0001\r", 0}));
    }

    QProcess holder;
    if (station)
        holder.start(QCoreApplication::applicationFilePath(), {"--hold", path});
    else
        holder.start("flock", {"--exclusive", path + ".lock", "sh", "-c", "echo locked; exec sleep 600"});
    QVERIFY(holder.waitForStarted());
    auto stop = qScopeGuard([&holder] {
        holder.kill();
        holder.waitForFinished();
    });
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("locked"),
                              said + holder.readAllStandardError(), 20000);

    CallJournal journal(path);
    QString error;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("is held by another station"));
    QVERIFY(!journal.lock(&error));
    QVERIFY2(error.contains(path), qPrintable(error));
    if (station)
        QVERIFY2(error.contains(QString::number(holder.processId())), qPrintable(error));
    QVERIFY(journal.isEmpty());
    QVERIFY(!journal.append({kArrival, "NN0005\r", 0}));

    if (!station)
        return;
    // Killed, the holder leaves its lock file behind; the next station takes it over.
    stop.dismiss();
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QVERIFY(QFile::exists(path + ".lock"));
    CallJournal next(path);
    QVERIFY(next.lock());
    QCOMPARE(next.entries(), (QList<CallJournal::Entry>{{kArrival, "NA0001\r", 0, 1}}));
}

void TestCallJournal::filesAreTheOwnersAlone_data()
{
    QTest::addColumn<QString>("write"); // append, rewrite or reject
    QTest::addColumn<bool>("existing"); // a journal of mode 0644 is there already
    QTest::addRow("appended to a new journal") << "append" << false;
    QTest::addRow("rewritten as a new journal") << "rewrite" << false;
    QTest::addRow("rewritten over an open journal") << "rewrite" << true;
    QTest::addRow("a new rejected file") << "reject" << false;
}

void TestCallJournal::filesAreTheOwnersAlone()
{
    QFETCH(QString, write);
    QFETCH(bool, existing);
    const mode_t before = ::umask(022);
    auto restore = qScopeGuard([before] { ::umask(before); });

    QTemporaryDir dir;
    const QString path = dir.filePath("data/quorvel/journal");
    if (existing) {
        QVERIFY(QDir().mkpath(dir.filePath("data/quorvel")));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(modeOf(path), 0644);
    }
    CallJournal journal(path);
    if (write == "append")
        QVERIFY(journal.append({kArrival, "NA0001\r", 0}));
    else if (write == "rewrite")
        QVERIFY(journal.replaceWith({{kArrival, "NA0001\r", 0}}));
    else
        QVERIFY(journal.reject(kArrival, "NA0666\r", "refused"));
    QCOMPARE(modeOf(write == "reject" ? journal.rejectedPath() : path), 0600);
    if (!existing) {
        QCOMPARE(modeOf(dir.filePath("data")), 0700);
        QCOMPARE(modeOf(dir.filePath("data/quorvel")), 0700);
    }
}

void TestCallJournal::fullDiskLosesNothing()
{
    QTemporaryDir dir;
    Tmpfs disk;
    QVERIFY2(disk.mount(dir.path(), "16k"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("journal");
    // One frame that stops 10 bytes short of a page: the next one starts on the
    // page but cannot end there once the disk is full.
    qsizetype length = 4000;
    {
        CallJournal probe(dir.filePath("probe"));
        QVERIFY(probe.append({kArrival, QString(length, 'A'), 0}));
        length += 4096 - 10 - QFileInfo(dir.filePath("probe")).size();
    }
    QVERIFY(QFile::remove(dir.filePath("probe")));
    CallJournal journal(path);
    const CallJournal::Entry filling{kArrival, QString(length, 'A'), 0, 1};
    QVERIFY(journal.append(filling));
    QCOMPARE(QFileInfo(path).size(), 4096 - 10);
    QVERIFY(fillDisk(dir.filePath("filler")));

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Cannot write the call journal"));
    QVERIFY(!journal.append({kArrival, "NA0001\r", 0}));
    QCOMPARE(QFileInfo(path).size(), 4096 - 10);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Cannot write the call journal"));
    QVERIFY(!journal.markProgress(1, length));
    QVERIFY(journal.errorString().contains(path));
    QCOMPARE(journal.entries(), QList<CallJournal::Entry>{filling});

    QVERIFY(QFile::remove(dir.filePath("filler")));
    QVERIFY(journal.append({kArrival, "NN0005\r", 0}));
    QCOMPARE(journal.entries(), (QList<CallJournal::Entry>{filling, {kArrival, "NN0005\r", 0, 2}}));
    QVERIFY(journal.markProgress(1, length));
    QCOMPARE(journal.entries(), (QList<CallJournal::Entry>{{kArrival, "NN0005\r", 0, 2}}));
}

void TestCallJournal::tornEntryDoesNotDamageTheNext_data()
{
    QTest::addColumn<int>("cut"); // bytes cut off the end of the second frame
    QTest::addRow("its line end") << 1;
    QTest::addRow("half of it") << 25;
    QTest::addRow("all but its first byte") << 50;
}

void TestCallJournal::heldStartOfARecordSurvivesTheEnd_data()
{
    QTest::addColumn<QStringList>("before"); // the reads of the station that ends without a word
    QTest::addColumn<QStringList>("after");  // the reads of the next one
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("outage"); // the first station could store nothing: the next replays first
    QTest::addRow("with a record in the same read")
        << QStringList{"NA0001\rNA02"} << QStringList{"93\r"} << QStringList{"0001|NA|0", "0293|NA|0"} << false;
    QTest::addRow("alone in its read") << QStringList{"NN0"} << QStringList{"005\rNC0005\r"} << QStringList{"0005|NN|1"}
                                       << false;
    QTest::addRow("grown over two reads")
        << QStringList{"NA", "00"} << QStringList{"07\r"} << QStringList{"0007|NA|0"} << false;
    QTest::addRow("completed before the end")
        << QStringList{"NA00", "08\r"} << QStringList{"NC0008\r"} << QStringList{"0008|NA|1"} << false;
    QTest::addRow("kept through the replay of what was not stored")
        << QStringList{"NA0001\rNA02"} << QStringList{"93\r"} << QStringList{"0001|NA|0", "0293|NA|0"} << true;
    QTest::addRow("grown over reads not stored")
        << QStringList{"NN0009\rNA", "00"} << QStringList{"07\r"} << QStringList{"0009|NN|0", "0007|NA|0"} << true;
}

void TestCallJournal::heldStartOfARecordSurvivesTheEnd()
{
    // A station killed while it holds the start of a record that the next read would
    // have completed: the next station takes that start from the journal and joins it.
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, expected);
    QFETCH(bool, outage);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal");
    qint64 now = 0;
    {
        auto queue = makeQueue();
        if (outage)
            m_conn->close();
        CallJournal journal(path);
        CallIntake intake(*queue, journal);
        for (const QString &read : before)
            intake.handlePolled(read, now += 10);
    } // ended without flushing: as after SIGKILL, only the journal is left
    if (outage)
        QVERIFY(m_conn->open());
    auto queue = makeQueue();
    CallJournal journal(path);
    CallIntake intake(*queue, journal);
    intake.replayJournal();
    for (const QString &read : after)
        intake.handlePolled(read, now += 10);
    QTRY_COMPARE(rows(), expected);
    QTRY_VERIFY(!intake.journalPending());
    QCOMPARE(journal.heldTail(), QString());
}

void TestCallJournal::tornEntryDoesNotDamageTheNext()
{
    QFETCH(int, cut);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal");
    {
        CallJournal journal(path);
        QVERIFY(journal.append({kArrival, "NA0001\r", 0}));
        const qint64 firstEnd = QFileInfo(path).size();
        QVERIFY(journal.append({kArrival.addSecs(1), "NA0002\r", 0}));
        QVERIFY(QFileInfo(path).size() - firstEnd > cut);
        // A crash in the middle of the second write.
        QVERIFY(QFile::resize(path, QFileInfo(path).size() - cut));
    }
    CallJournal journal(path);
    QVERIFY(journal.append({kArrival.addSecs(2), "NN0005\r", 0}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged entries of the call journal"));
    const auto entries = journal.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).text, "NA0001\r");
    QCOMPARE(entries.at(1).text, "NN0005\r");

    // And the intake stores the good ones, with their arrival times.
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged entries of the call journal"));
    QCOMPARE(intake.replayJournal(), 2);
    QCOMPARE(rowTimes(), (QStringList{"0001|15:15:00|00:00:00", "0005|15:15:02|00:00:00"}));
    QVERIFY(journal.isEmpty());
}

void TestCallJournal::olderJournalIsReplayed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("journal");
    {
        // As the previous version wrote it: arrival, position, percent-encoded text.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("2026-03-05T15:15:00.000\t0\tNA0001%0D\n"
                   "2026-03-05T15:15:04.000\t7\tNN0005%0DNC0001%0D\n");
    }
    CallJournal journal(path);
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QVERIFY(intake.journalPending());
    QCOMPARE(intake.replayJournal(), 2);
    // The second text's first record was written before: only the clear is left of it.
    QCOMPARE(rowTimes(), (QStringList{"0001|15:15:00|15:15:04"}));
    QVERIFY(journal.isEmpty());
    QVERIFY(!intake.journalPending());
}

void TestCallJournal::crashWritesNothingTwice_data()
{
    QTest::addColumn<int>("records");   // stored before the crash
    QTest::addColumn<bool>("threaded"); // the journal written on a thread of its own
    for (const bool threaded : {false, true}) {
        for (int i = 1; i <= 5; ++i)
            QTest::addRow("after %d stored, journal %s", i, threaded ? "on its thread" : "on the intake's")
                << i << threaded;
    }
}

void TestCallJournal::crashWritesNothingTwice()
{
    QFETCH(int, records);
    QFETCH(bool, threaded);
    QTemporaryDir dir;
    const QString path = dir.filePath("journal");
    // An open, its clear and a new open of one point: repeated in the wrong place a
    // record would make a second row or close the new call.
    const QString text = "NA0001\rNC0001\rNA0001\rNN0005\rNC0005\r";
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--crash-after", QString::number(records), path,
                                                          m_db.catalogString(), text, threaded ? "threaded" : "here"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 3);

    CallJournal journal(path);
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QVERIFY(intake.replayJournal() >= 0);
    QCOMPARE(rows(), (QStringList{"0001|NA|1", "0001|NA|0", "0005|NN|1"}));
    QVERIFY(journal.isEmpty());
}

void TestCallJournal::refusedRecordGoesToTheRejectedFile()
{
    // A record the database refuses for what it holds: one point's rows are refused.
    QVERIFY(
        m_conn
            ->runText("CREATE TRIGGER RefusePoint666 BEFORE INSERT ON CallTransactions "
                      "WHEN NEW.CallPointCode = '0666' BEGIN SELECT RAISE(ABORT, 'point 0666 is out of service'); END")
            .ok());
    QTemporaryDir dir;
    CallJournal journal(dir.filePath("journal"));
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    intake.setRetryDelays(std::chrono::milliseconds(5), std::chrono::milliseconds(20));
    QSignalSpy refused(&intake, &CallIntake::refused);
    QSignalSpy failed(&intake, &CallIntake::failed);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("refused by the database 3 times"));
    intake.handlePolled("NA0001\rNA0666\rNN0005\r", 0);
    intake.handlePolled("NC0001\r", 1000); // waits behind it
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!intake.journalPending(), 10000);
    QCOMPARE(refused.at(0).at(0).toString(), "NA0666\r");
    QVERIFY2(refused.at(0).at(1).toString().contains("out of service"), qPrintable(refused.at(0).at(1).toString()));
    // Nothing else was held up for good or dropped.
    QCOMPARE(rows(), (QStringList{"0001|NA|1", "0005|NN|0"}));
    QCOMPARE(failed.size(), 1); // said once while it was tried

    QFile file(journal.rejectedPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and the final line end
    const QList<QByteArray> fields = lines.at(0).split('\t');
    QCOMPARE(fields.size(), 4);
    QVERIFY(QDateTime::fromString(QString::fromLatin1(fields.at(0)), Qt::ISODateWithMs).isValid());
    QCOMPARE(fields.at(2), "NA0666%0D");
    QVERIFY(fields.at(3).contains("out of service"));
}

void TestCallJournal::failedJournalKeepsCallsInMemory_data()
{
    QTest::addColumn<bool>("fullDisk"); // else a folder in the journal's place
    QTest::addColumn<bool>("threaded"); // the journal written on a thread of its own, answering later
    for (const bool threaded : {false, true}) {
        const char *where = threaded ? "on its thread" : "on the intake's";
        QTest::addRow("full disk, journal %s", where) << true << threaded;
        QTest::addRow("folder in the journal's place, journal %s", where) << false << threaded;
    }
}

void TestCallJournal::failedJournalKeepsCallsInMemory()
{
    QFETCH(bool, fullDisk);
    QFETCH(bool, threaded);
    QTemporaryDir dir;
    Tmpfs disk;
    if (fullDisk)
        QVERIFY2(disk.mount(dir.path(), "16k"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("journal");
    CallJournal journal(path);
    QVERIFY(journal.lock());
    if (fullDisk)
        QVERIFY(fillDisk(dir.filePath("filler")));
    else
        QVERIFY(QDir().mkdir(path));

    m_settings.AlertSound = true;
    m_settings.NormalSound = true;
    auto restore = qScopeGuard([this] { m_settings.AlertSound = m_settings.NormalSound = false; });
    RecordingSounds sounds;
    auto queue = makeQueue();
    queue->setSoundPlayer(&sounds);
    CallIntake intake(*queue, journal);
    JournalWriter writer(journal);
    if (threaded)
        intake.setJournalWriter(&writer);
    intake.setRetryDelays(std::chrono::milliseconds(5), std::chrono::milliseconds(20));
    QSignalSpy failed(&intake, &CallIntake::journalFailed);
    QSignalSpy callIn(queue.get(), &clsQueueItems::CallIn);
    QSignalSpy arrived(&intake, &CallIntake::recordArrived);
    m_conn->close(); // the database is away as well

    // Every text the journal cannot take is reported, not only the first, and each is heard at once
    // (on its thread, the journal's answer comes later: the alert does not wait for it).
    const QStringList texts{"NA0001\r", "NN0005\r", "NC0001\r"};
    for (int i = 0; i < texts.size(); ++i) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("could not be kept in the journal"));
        intake.handlePolled(texts[i], 2000 * (i + 1));
        QCOMPARE(arrived.size(), i + 1);
        QTRY_COMPARE(failed.size(), i + 1);
        QCOMPARE(failed.at(i).at(0).toString(), texts[i]);
        QVERIFY2(failed.at(i).at(1).toString().contains(path), qPrintable(failed.at(i).at(1).toString()));
    }
    QCOMPARE(callIn.size(), 3);
    QCOMPARE(arrived.size(), 3);
    QCOMPARE(sounds.played, (QStringList{"SystemAsterisk", "SystemExclamation"}));
    QCOMPARE(intake.pendingRecords().size(), 3);

    // The database back, the calls kept in memory are stored, once, and nothing sounds again.
    QVERIFY(m_conn->open());
    QTRY_VERIFY_WITH_TIMEOUT(intake.pendingRecords().isEmpty(), 10000);
    QCOMPARE(rows(), (QStringList{"0001|NA|1", "0005|NN|0"}));
    QCOMPARE(callIn.size(), 3);
    QCOMPARE(sounds.played.size(), 2);
}

void TestCallJournal::textWaitsForItsJournalWrite()
{
    // The journal on its own thread: a text's records reach the database only once the journal
    // answered for it. A FIFO in the journal's place holds that thread in its open until the
    // test reads from it, and then refuses the sync: the call is reported and stored all the same.
    QTemporaryDir dir;
    const QString path = dir.filePath("journal");
    CallJournal journal(path);
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    JournalWriter writer(journal);
    intake.setJournalWriter(&writer);
    QSignalSpy arrived(&intake, &CallIntake::recordArrived);
    QSignalSpy failed(&intake, &CallIntake::journalFailed);

    intake.handlePolled("NA0001\r", 1000);
    QTRY_COMPARE(rows(), QStringList{"0001|NA|0"});
    QTRY_VERIFY(!intake.journalWriting());
    QVERIFY(!QFile::exists(path)); // emptied once its text was stored
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    intake.handlePolled("NC0001\r", 2000);
    QCOMPARE(arrived.size(), 2); // told at its arrival, whatever the disk does
    // The window's loop runs on; the record waits for the journal all the while.
    QTest::qWait(500);
    QVERIFY(intake.journalWriting());
    QCOMPARE(rows(), QStringList{"0001|NA|0"});
    QCOMPARE(intake.pendingRecords().size(), 1);
    QVERIFY(intake.recordsInMemoryOnly().isEmpty()); // not known to be lost yet
    QCOMPARE(failed.size(), 0);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("could not be kept in the journal"));
    QFile fifo(path);
    QVERIFY(fifo.open(QIODevice::ReadOnly)); // the writer's open goes on, its write too; a FIFO cannot sync
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), "NC0001\r");
    QVERIFY2(failed.at(0).at(1).toString().contains(path), qPrintable(failed.at(0).at(1).toString()));
    QTRY_COMPARE(rows(), QStringList{"0001|NA|1"});
    QVERIFY(intake.pendingRecords().isEmpty());
    QVERIFY(!intake.journalWriting());
    QVERIFY(fifo.readAll().contains("NC0001%0D")); // its frame went into the FIFO
}

void TestCallJournal::recordsWaitForTheMarksBeforeThem()
{
    // The journal on its own thread: a second record of one point goes to the database only once
    // the progress mark before it is durable, so a crash in between cannot store the first again.
    // The database's writer answers later, as the station's database thread does.
    QTemporaryDir dir;
    CallJournal journal(dir.filePath("journal"));
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    JournalWriter writer(journal);
    intake.setJournalWriter(&writer);
    QStringList given; // each record as given to the database: the journal's progress then, and any answer it waits for
    intake.setWriter([&](const CallRecords::Record &record, const QDateTime &arrival) {
        const QList<CallJournal::Entry> entries = journal.entries();
        given << record.code + record.point + '@' + (entries.isEmpty() ? "-" : QString::number(entries.first().from)) +
                     (intake.journalWriting() ? " before the journal answered" : "");
        const auto result = queue->storeRecord(record, arrival);
        CallIntake::WriteAnswer answer;
        answer.ok = result.ok;
        answer.error = result.error;
        QTimer::singleShot(0, &intake, [&intake, answer] { intake.writeFinished(answer); });
    });
    intake.handleText("NA0001\rNC0001\rNA0001\rNN0005\rNC0005\r");
    QVERIFY(given.isEmpty()); // not before the text is durable
    QTRY_VERIFY(!intake.journalPending() && !intake.writing() && !intake.journalWriting());
    QCOMPARE(given, (QStringList{"NA0001@0", "NC0001@7", "NA0001@14", "NN0005@14", "NC0005@28"}));
    QCOMPARE(rows(), (QStringList{"0001|NA|1", "0001|NA|0", "0005|NN|1"}));
    QVERIFY(journal.isEmpty());
}

void TestCallJournal::queuedJournalWritesOutliveTheIntake()
{
    // Texts whose journal writes were asked and not answered when the program ends: the
    // writer finishes them first, in order, and the next start stores each once, in order.
    QTemporaryDir dir;
    const QString path = dir.filePath("journal");
    const QStringList texts{"NA0001\r", "NN0005\rNC0001\r", "NA0001\r"};
    {
        CallJournal journal(path);
        auto queue = makeQueue();
        CallIntake intake(*queue, journal);
        JournalWriter writer(journal); // goes first, as in the station
        intake.setJournalWriter(&writer);
        for (int i = 0; i < texts.size(); ++i)
            intake.handlePolled(texts[i], 1000 * (i + 1));
        QVERIFY(intake.journalWriting()); // no answer can have come: this thread ran no event
        QVERIFY(rows().isEmpty());
    }
    CallJournal journal(path);
    const QList<CallJournal::Entry> entries = journal.entries();
    QStringList kept;
    for (const CallJournal::Entry &entry : entries)
        kept << entry.text;
    QCOMPARE(kept, texts);
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QCOMPARE(intake.replayJournal(), 3);
    QCOMPARE(rows(), (QStringList{"0001|NA|1", "0005|NN|0", "0001|NA|0"}));
    QVERIFY(journal.isEmpty());
}

void TestCallJournal::earlierJournalThatCannotBeMarkedIsStoredOnce()
{
    QTemporaryDir dir;
    Tmpfs disk;
    QVERIFY2(disk.mount(dir.path(), "16k"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("journal");
    // A call that came and went while the database was away: written twice it would be two rows.
    // Line noise after it fills its page but for a few bytes, so no progress mark fits.
    QString text = "NA0001\rNC0001\r" + QString(4000, 'x');
    {
        CallJournal probe(dir.filePath("probe"));
        QVERIFY(probe.append({kArrival, text, 0}));
        text += QString(4096 - 6 - QFileInfo(dir.filePath("probe")).size(), 'x');
    }
    QVERIFY(QFile::remove(dir.filePath("probe")));
    {
        CallJournal earlier(path);
        QVERIFY(earlier.append({kArrival, text, 0}));
    }
    QCOMPARE(QFileInfo(path).size(), 4096 - 6);
    CallJournal journal(path);
    QVERIFY(journal.lock()); // its lock file needs room too
    QVERIFY(fillDisk(dir.filePath("filler")));

    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QSignalSpy failed(&intake, &CallIntake::journalFailed);
    // The restart is not held up by a disk that has no room for a mark: what the journal holds
    // is stored, once, and the journal emptied (which a full disk allows).
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("call journal cannot be written"));
    intake.handlePolled({}, 1000);
    QCOMPARE(rows(), QStringList{"0001|NA|1"});
    QVERIFY(journal.isEmpty());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().isEmpty());
    QVERIFY2(failed.at(0).at(1).toString().contains(path), qPrintable(failed.at(0).at(1).toString()));

    // The calls of this run go on; nothing of the earlier one comes again.
    intake.handlePolled("NN0005\r", 2000);
    QCOMPARE(intake.replayJournal(), 0);
    QCOMPARE(rows(), (QStringList{"0001|NA|1", "0005|NN|0"}));
    QVERIFY(journal.isEmpty());
}

void TestCallJournal::readOnlyJournalFolderIsLeftAlone()
{
    QTemporaryDir dir;
    Tmpfs disk;
    QVERIFY2(disk.mount(dir.path(), "1m"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("journal");
    {
        CallJournal earlier(path); // a station that ended with a call in its journal
        QVERIFY(earlier.append({kArrival, "NA0001\rNC0001\r", 0}));
    }
    // Read-only before the next start: a held lock file would keep the remount from happening.
    QVERIFY2(disk.setReadOnly(true), qPrintable(disk.error()));

    {
        CallJournal journal(path);
        QString error;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("cannot be locked"));
        QVERIFY(!journal.lock(&error));
        QVERIFY2(error.contains(path), qPrintable(error));
        auto queue = makeQueue();
        CallIntake intake(*queue, journal);
        QSignalSpy replayed(&intake, &CallIntake::replayed);
        intake.handlePolled({}, 1000);
        intake.handlePolled("NN0005\r", 2000);
        intake.handlePolled({}, 3000);
        QCOMPARE(intake.replayJournal(), 0);
        // New calls go on to the database; what the folder holds is not replayed (it could not be marked).
        QCOMPARE(rows(), QStringList{"0005|NN|0"});
        QCOMPARE(replayed.size(), 0);
    }

    // Writable again, the next start replays it once.
    QVERIFY2(disk.setReadOnly(false), qPrintable(disk.error()));
    CallJournal journal(path);
    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QCOMPARE(intake.replayJournal(), 1);
    QCOMPARE(rows(), (QStringList{"0005|NN|0", "0001|NA|1"}));
    QVERIFY(journal.isEmpty());
}

int main(int argc, char *argv[])
{
    if (argc > 2 && qstrcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        return holdJournal(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 6 && qstrcmp(argv[1], "--crash-after") == 0) {
        QCoreApplication app(argc, argv);
        return crashAfter(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                          QString::fromLocal8Bit(argv[5]), qstrcmp(argv[6], "threaded") == 0);
    }
    QCoreApplication app(argc, argv);
    TestCallJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calljournal.moc"
