// The desktop program as a user starts it: the real built `quorvel` in a child
// process (offscreen), its data link file named on the command line by an
// absolute path with a blank in it, a call written to a real pseudo-terminal and
// read back from the SQLite file the program writes to, in full and in executive mode.

#include "Pty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestQuorvelProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void udlPathWithBlanksRecordsACall_data();
    void udlPathWithBlanksRecordsACall();
    void udlWithoutValueStops();

private:
    QProcessEnvironment environment(const QTemporaryDir &home) const;
    QStringList rows(const QString &databaseFile,
                     const QString &sql = "SELECT CallPointCode, CallCode, CallClosed FROM CallTransactions ORDER BY TransID");

    QString m_binDir;
};

void TestQuorvelProgram::initTestCase()
{
    m_binDir = qEnvironmentVariable("QUORVEL_BIN_DIR");
    QVERIFY2(!m_binDir.isEmpty(), "QUORVEL_BIN_DIR names no folder; run the test through CTest");
    QVERIFY(QFileInfo(m_binDir + "/quorvel").isExecutable());
    QVERIFY(QFileInfo(m_binDir + "/quorvelctl").isExecutable());
    // Else the program would find this one instead of the file it is given.
    QVERIFY(!QFile::exists(m_binDir + "/DatabaseConnector.UDL"));
}

QProcessEnvironment TestQuorvelProgram::environment(const QTemporaryDir &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // An English locale with the day before the month: no date-format warning at start.
    env.insert("LANG", "en_AU.UTF-8");
    env.insert("LC_ALL", "en_AU.UTF-8");
    // One station per user: a user of its own, so no other station on this machine answers instead.
    env.insert("USER", QStringLiteral("quorveltest%1").arg(QCoreApplication::applicationPid()));
    return env;
}

QStringList TestQuorvelProgram::rows(const QString &databaseFile, const QString &sql)
{
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(databaseFile);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList fields;
                    for (int i = 0; i < query.record().count(); ++i)
                        fields << query.value(i).toString();
                    result << fields.join('|');
                }
            }
        }
    }
    QSqlDatabase::removeDatabase("check");
    return result;
}

void TestQuorvelProgram::udlPathWithBlanksRecordsACall_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addRow("full mode") << QByteArray("0");
    // Only the report window shows; the station records calls behind it all the same.
    QTest::addRow("executive mode") << QByteArray("2");
}

void TestQuorvelProgram::udlPathWithBlanksRecordsACall()
{
    QFETCH(QByteArray, mode);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    Pty pty;
    QVERIFY(pty.isValid());

    // The data link file as a site makes it, then kept where only the command line names it.
    const QString site = home.filePath("site data/with space");
    const QString databaseFile = site + "/calls.db";
    QProcess setup;
    setup.setProcessEnvironment(environment(home));
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(m_binDir + "/quorvelctl", {"--config", site, "setup", "--sqlite", databaseFile});
    QVERIFY(setup.waitForFinished(60000));
    QVERIFY2(setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0, setup.readAll().constData());
    const QString udl = site + "/x.UDL";
    QVERIFY(QFile::rename(site + "/DatabaseConnector.UDL", udl));
    QVERIFY(QDir::isAbsolutePath(udl) && udl.contains(' '));

    QVERIFY(QDir().mkpath(home.filePath("config/quorvel")));
    QFile ini(home.filePath("config/quorvel/ZelcorQuorvel.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=1\nAlertSound=0\nFunctionalityMode=" + mode + "\n[Serial]\nPort1=" +
              pty.device().toUtf8() + "\n");
    ini.close();

    QProcess station;
    station.setProcessEnvironment(environment(home));
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.start(m_binDir + "/quorvel", {"/udl", udl});
    QVERIFY(station.waitForStarted());
    auto stop = qScopeGuard([&station] {
        if (station.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(station.processId()), SIGTERM);
        if (!station.waitForFinished(10000)) {
            station.kill();
            station.waitForFinished();
        }
    });

    // The port is polled once a second from the start; the call waits on the line until then.
    QVERIFY(pty.write("NA0001\r"));
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT(rows(databaseFile) == QStringList{"0001|NA|0"}, (said += station.readAll()).constData(),
                              30000);
    QVERIFY2(station.state() == QProcess::Running, (said += station.readAll()).constData());

    // SIGTERM stops the station in order: a record on the line just before it is
    // handled, not lost, and the close is logged.
    QVERIFY(pty.write("NC0001\r"));
    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY(station.waitForFinished(30000));
    said += station.readAll();
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == 0, said.constData());
    QCOMPARE(rows(databaseFile), QStringList{"0001|NA|1"});
    QCOMPARE(rows(databaseFile, "SELECT Action FROM AppActivity WHERE Action LIKE 'Close %'").size(), 1);
}

void TestQuorvelProgram::udlWithoutValueStops()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess station;
    station.setProcessEnvironment(environment(home));
    station.start(m_binDir + "/quorvel", {"/w", "5", "/udl"});
    QVERIFY(station.waitForFinished(30000));
    const QByteArray err = station.readAllStandardError();
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 2);
    QVERIFY2(err.contains("/udl needs the path of a data link file"), err.constData());
}

QTEST_GUILESS_MAIN(TestQuorvelProgram)
#include "tst_quorvelprogram.moc"
