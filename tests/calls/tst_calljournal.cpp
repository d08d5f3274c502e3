// The call journal against its faults: a second station on the same journal (in
// this process and in another), a full disk (a small tmpfs), a folder in the
// journal's place and a read-only journal folder (a tmpfs remounted read-only:
// as root a folder's mode bits stop nothing). The intake runs against a real
// SQLite database. Mounting needs root, as CI runs; elsewhere those cases fail.

#include "TestDatabases.h"
#include "callpoints/clsCallPoints.h"
#include "calls/CallIntake.h"
#include "calls/CallJournal.h"
#include "calls/clsQueueItems.h"
#include "database/modDatabase.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>

namespace {

// Runs a program to its end; its output (both channels) in output.
bool runProgram(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool ok =
        process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// A tmpfs on a folder for one test, unmounted at the end.
class Tmpfs
{
public:
    Tmpfs() = default;
    ~Tmpfs()
    {
        if (!m_folder.isEmpty() && !runProgram("umount", {m_folder}))
            runProgram("umount", {"-l", m_folder});
    }
    Q_DISABLE_COPY_MOVE(Tmpfs)

    bool mount(const QString &folder, const QString &size)
    {
        if (!runProgram("mount", {"-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs", folder}, &m_error))
            return false;
        m_folder = folder;
        return true;
    }
    bool setReadOnly(bool readOnly)
    {
        return runProgram("mount", {"-o", readOnly ? "remount,ro" : "remount,rw", m_folder}, &m_error);
    }
    QString error() const { return m_error; }

private:
    QString m_folder;
    QString m_error;
};

// Writes to path until the disk refuses another byte.
bool fillDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(1024, 'x');
    while (file.write(block) == block.size()) {
    }
    while (file.write("x", 1) == 1) {
    }
    return true;
}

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
    void failedJournalWriteIsReported_data();
    void failedJournalWriteIsReported();
    void journalThatCannotBeRewrittenIsNotReplayedAgain_data();
    void journalThatCannotBeRewrittenIsNotReplayedAgain();
    void readOnlyJournalFolderIsLeftAlone();

private:
    std::unique_ptr<clsQueueItems> makeQueue();
    QStringList rows();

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
    QCOMPARE(first->entries(), (QList<CallJournal::Entry>{{kArrival, "NA0001\r", 0}}));

    // The lock goes with its holder; a refused journal stays refused.
    first.reset();
    QVERIFY(!second.append({kArrival, "NN0005\r", 0}));
    CallJournal next(path);
    QVERIFY(next.lock());
    QCOMPARE(next.entries(), (QList<CallJournal::Entry>{{kArrival, "NA0001\r", 0}}));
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
    QCOMPARE(next.entries(), (QList<CallJournal::Entry>{{kArrival, "NA0001\r", 0}}));
}

void TestCallJournal::filesAreTheOwnersAlone_data()
{
    QTest::addColumn<bool>("append");   // else rewritten
    QTest::addColumn<bool>("existing"); // a journal of mode 0644 is there already
    QTest::addRow("appended to a new journal") << true << false;
    QTest::addRow("rewritten as a new journal") << false << false;
    QTest::addRow("rewritten over an open journal") << false << true;
}

void TestCallJournal::filesAreTheOwnersAlone()
{
    QFETCH(bool, append);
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
    if (append)
        QVERIFY(journal.append({kArrival, "NA0001\r", 0}));
    else
        QVERIFY(journal.replaceWith({{kArrival, "NA0001\r", 0}}));
    QCOMPARE(modeOf(path), 0600);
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
    CallJournal journal(path);
    // One line that stops 10 bytes short of a page: the next line starts on the
    // page but cannot end there once the disk is full.
    const CallJournal::Entry filling{kArrival, QString(4096 - 10 - 27, 'A'), 0};
    QVERIFY(journal.append(filling));
    QCOMPARE(QFileInfo(path).size(), 4096 - 10);
    QVERIFY(fillDisk(dir.filePath("filler")));

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Cannot write the call journal"));
    QVERIFY(!journal.append({kArrival, "NA0001\r", 0}));
    QCOMPARE(QFileInfo(path).size(), 4096 - 10);
    // A rewrite that does not fit leaves the journal as it was.
    QVERIFY(!journal.replaceWith({filling, {kArrival, "NA0001\r", 0}}));
    QVERIFY(journal.errorString().contains(path));
    QCOMPARE(journal.entries(), QList<CallJournal::Entry>{filling});

    QVERIFY(QFile::remove(dir.filePath("filler")));
    QVERIFY(journal.append({kArrival, "NN0005\r", 0}));
    QCOMPARE(journal.entries(), (QList<CallJournal::Entry>{filling, {kArrival, "NN0005\r", 0}}));
}

void TestCallJournal::failedJournalWriteIsReported_data()
{
    QTest::addColumn<bool>("fullDisk"); // else a folder in the journal's place
    QTest::addRow("full disk") << true;
    QTest::addRow("folder in the journal's place") << false;
}

void TestCallJournal::failedJournalWriteIsReported()
{
    QFETCH(bool, fullDisk);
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

    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QSignalSpy journaled(&intake, &CallIntake::journaled);
    QSignalSpy failed(&intake, &CallIntake::journalFailed);
    m_conn->close(); // the database is away as well

    // Every text that is lost is reported, not only the first.
    const QStringList texts{"NA0001\r", "NN0005\r"};
    for (int i = 0; i < texts.size(); ++i) {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("could not be kept in the journal"));
        intake.handlePolled(texts[i], 2000 * (i + 1));
        QCOMPARE(failed.size(), i + 1);
        QCOMPARE(failed.at(i).at(0).toString(), texts[i]);
        QVERIFY2(failed.at(i).at(1).toString().contains(path), qPrintable(failed.at(i).at(1).toString()));
    }
    QCOMPARE(journaled.size(), 0);

    // Mended, the next text is kept and said to be.
    if (fullDisk)
        QVERIFY(QFile::remove(dir.filePath("filler")));
    else
        QVERIFY(QDir().rmdir(path));
    intake.handlePolled("NC0001\r", 6000);
    QCOMPARE(journaled.size(), 1);
    QCOMPARE(failed.size(), texts.size());
    QCOMPARE(journal.entries().size(), 1);
    QCOMPARE(journal.entries().at(0).text, "NC0001\r");
}

void TestCallJournal::journalThatCannotBeRewrittenIsNotReplayedAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addRow("folder in the journal's place") << "folder";
    QTest::addRow("full disk") << "full";
}

void TestCallJournal::journalThatCannotBeRewrittenIsNotReplayedAgain()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    Tmpfs disk;
    if (fault != "folder")
        QVERIFY2(disk.mount(dir.path(), "16k"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("journal");
    CallJournal journal(path);
    QVERIFY(journal.lock());
    // A call that came and went while the database was away: written twice it would be two rows.
    const QList<CallJournal::Entry> kept{{kArrival, "NA0001\rNC0001\r", 0}};
    if (fault == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QVERIFY(journal.append(kept.first()));
        QVERIFY(fillDisk(dir.filePath("filler")));
    }

    auto queue = makeQueue();
    CallIntake intake(*queue, journal);
    QSignalSpy failed(&intake, &CallIntake::journalFailed);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("call journal cannot be rewritten"));
    intake.handlePolled({}, 1000);
    intake.handlePolled("NN0005\r", 2000);
    intake.handlePolled({}, 3000);
    intake.handlePolled({}, 4000);
    // Reported once; the new call is written; the journaled one is not written at all, so never twice.
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().isEmpty());
    QVERIFY2(failed.at(0).at(1).toString().contains(path), qPrintable(failed.at(0).at(1).toString()));
    QCOMPARE(rows(), QStringList{"0005|NN|0"});
    if (fault != "folder")
        QCOMPARE(journal.entries(), kept);

    // Mended, an explicit replay writes what was kept, once.
    if (fault == "folder")
        QVERIFY(QDir().rmdir(path));
    else
        QVERIFY(QFile::remove(dir.filePath("filler")));
    QCOMPARE(intake.replayJournal(), fault == "folder" ? 0 : 1);
    QCOMPARE(rows(), fault == "folder" ? QStringList{"0005|NN|0"} : (QStringList{"0005|NN|0", "0001|NA|1"}));
    QVERIFY(journal.isEmpty());
    QCOMPARE(failed.size(), 1);
}

void TestCallJournal::readOnlyJournalFolderIsLeftAlone()
{
    QTemporaryDir dir;
    Tmpfs disk;
    QVERIFY2(disk.mount(dir.path(), "1m"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("journal");
    const QList<CallJournal::Entry> kept{{kArrival, "NA0001\rNC0001\r", 0}};
    {
        CallJournal earlier(path); // a station that ended with a call in its journal
        QVERIFY(earlier.append(kept.first()));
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
        // New calls go on to the database; what the folder holds is not replayed (it could not be removed).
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
    QCoreApplication app(argc, argv);
    TestCallJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calljournal.moc"
