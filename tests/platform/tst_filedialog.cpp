// The program's file dialog (Qt's widgets, offscreen) listing the folder of a
// built-in database that a connection of this process holds open in WAL mode,
// then the sqlite3 program reading and writing that database beside it: the
// dialog must not have taken this process's locks on the database's files, or
// sqlite3 deletes the -wal and -shm under the connection and the two stop
// seeing each other's rows.

#include "Faults.h"
#include "TestDatabases.h"
#include "platform/FileDialog.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

class TestFileDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingKeepsTheDatabaseLocks_data();
    void listingKeepsTheDatabaseLocks();
};

namespace {
QString outsideSql(const QString &database, const QString &sql)
{
    QString output;
    if (!runProgram(QStringLiteral("sqlite3"), {database, sql}, &output))
        return QStringLiteral("sqlite3 failed: ") + output;
    return output.trimmed();
}

QStringList probeRows(DbConnection &conn)
{
    QStringList rows;
    DbConnection::Result r = conn.runText(QStringLiteral("SELECT Who FROM Probe ORDER BY rowid"));
    while (r.ok() && r.query.next())
        rows << r.query.value(0).toString();
    return rows;
}
} // namespace

void TestFileDialog::listingKeepsTheDatabaseLocks_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("offerDatabase"); // the database file is the name offered
    QTest::addRow("export dialog in the database's folder") << true << false;
    QTest::addRow("export dialog offering the database's own name") << true << true;
    QTest::addRow("import dialog in the database's folder") << false << false;
}

void TestFileDialog::listingKeepsTheDatabaseLocks()
{
    QFETCH(bool, save);
    QFETCH(bool, offerDatabase);
    TestDatabase db(Engine::Sqlite);
    QVERIFY2(db.start(), qPrintable(db.errorString()));
    QCOMPARE(db.createFreshDatabase(), QString());
    auto conn = db.connect(true);
    QVERIFY2(conn->isOpen(), qPrintable(conn->lastError()));
    QVERIFY(conn->runText(QStringLiteral("CREATE TABLE Probe(Who TEXT)")).ok());
    QVERIFY(conn->runText(QStringLiteral("INSERT INTO Probe VALUES ('station')")).ok());

    const QString file = db.folder() + QStringLiteral("/data/quorvel.db");
    const QString folder = QFileInfo(file).absolutePath();
    const QStringList files{file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")};
    for (const QString &f : files)
        QVERIFY2(QFile::exists(f), qPrintable(f));

    FileDialog dialog(nullptr, QStringLiteral("Export Call Points"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setViewMode(QFileDialog::Detail);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog.startAt(offerDatabase ? file : folder);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(std::any_of(loaded.cbegin(), loaded.cend(), [&](const QList<QVariant> &args) {
        return QFileInfo(args.constFirst().toString()) == QFileInfo(folder);
    }));
    // Listed and typed: every file of the database has its row and its type.
    for (const QString &f : files)
        QTRY_VERIFY2(!model->type(model->index(f)).isEmpty(), qPrintable(f));

    // Another process reads, writes and closes: it must find this process still
    // holding the database, so it leaves the -wal and -shm in place.
    QCOMPARE(outsideSql(file, QStringLiteral("SELECT group_concat(Who) FROM Probe")), QStringLiteral("station"));
    QCOMPARE(outsideSql(file, QStringLiteral("INSERT INTO Probe VALUES ('outside'); SELECT count(*) FROM Probe")),
             QStringLiteral("2"));
    for (const QString &f : files)
        QVERIFY2(QFile::exists(f), qPrintable(f + " was removed under the open connection"));

    // Each side sees what the other wrote afterwards.
    QCOMPARE(probeRows(*conn), (QStringList{"station", "outside"}));
    QVERIFY(conn->runText(QStringLiteral("INSERT INTO Probe VALUES ('inside')")).ok());
    QCOMPARE(outsideSql(file, QStringLiteral("SELECT group_concat(Who) FROM Probe")),
             QStringLiteral("station,outside,inside"));
    dialog.close();
}

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
