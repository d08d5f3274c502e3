// The call point groups window over a real database (QUORVEL_TEST_ENGINE),
// offscreen, its input boxes and questions answered by a script.

#include "Faults.h"
#include "LoopTicks.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "callpoints/frmCallPointGroups.h"
#include "database/modDatabase.h"
#include "ui/Twips.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using Answer = Prompts::Answer;
// The answers column of the add table holds optional strings, so the type has to be a metatype
// before QTest::addColumn and QFETCH can carry it in a QVariant.
Q_DECLARE_METATYPE(QList<std::optional<QString>>)

class TestFrmCallPointGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void newDatabaseListsTheTwoWings();
    void add_data();
    void add();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void removeWithoutSelectionAsksNothing();
    void databaseFailuresAreShown();
    void resizeArithmetic_data();
    void resizeArithmetic();
    void grab();
    void addUnderALockLeavesTheWindowFree();

private:
    void openWindow();
    QStringList rows() const;
    QStringList table(const QString &sql);

    // Members are destroyed from the last declared to the first: the window goes before the script
    // and the connection it was given, and the connection before its database.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    std::unique_ptr<ScriptedPrompts> m_script;
    ScriptedPrompts &prompts() { return *m_script; }
    std::unique_ptr<frmCallPointGroups> m_window;
    // Owned by the window. openWindow() sets it, and it is valid only until cleanup() destroys
    // that window.
    QTreeWidget *m_list{nullptr};
};

void TestFrmCallPointGroups::initTestCase()
{
    // A failed check in initTestCase() makes QtTest skip every test of the class, so no test meets
    // a database that did not start.
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

void TestFrmCallPointGroups::init()
{
    // A new database each time: it starts with the two default groups.
    m_conn.reset();
    // The result is an error text, so the empty string means success. The old connection is let go
    // first, so that it does not outlive the database it was opened on.
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    // A new script each time: answers left over by a test never reach the next.
    m_script = std::make_unique<ScriptedPrompts>();
}

// QtTest runs this after each data row, also when a check failed or the row was skipped, so the
// tests may return early without closing their window.
void TestFrmCallPointGroups::cleanup()
{
    // A job still writing would meet the next case's rows.
    if (m_window)
        QTRY_VERIFY(!m_window->isBusy());
    m_window.reset();
}

void TestFrmCallPointGroups::openWindow()
{
    // The window gets the script by reference: answers queued after this line still reach it, and
    // what it shows can be read back through prompts().
    m_window = std::make_unique<frmCallPointGroups>(prompts());
    m_window->Init(m_conn);
    // The spy has to listen before Load() starts, or a Loaded signal could pass unseen. The
    // signal's first argument tells whether the load succeeded.
    QSignalSpy loaded(m_window.get(), &frmCallPointGroups::Loaded);
    m_window->Load();
    QTRY_COMPARE(loaded.size(), 1);
    QVERIFY(loaded.first().first().toBool());
    m_window->show();
    // The tests find widgets by object name, so renaming one in the window breaks them here and
    // not at compile time.
    m_list = m_window->findChild<QTreeWidget *>("lvwItems");
    QVERIFY(m_list);
}

QStringList TestFrmCallPointGroups::rows() const
{
    QStringList texts;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        texts << m_list->topLevelItem(i)->text(0);
    return texts;
}

QStringList TestFrmCallPointGroups::table(const QString &sql)
{
    QStringList result;
    auto r = m_conn->runText(sql);
    // QVERIFY2 contains a bare return, which does not compile in a function that returns a list.
    // The lambda gives it a void function to return from.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    while (r.query.next()) {
        QStringList fields;
        // The column count comes from the result itself, so one helper serves any SELECT. A row of
        // two columns reads as "1500|East Bed".
        for (int i = 0; i < r.query.record().count(); ++i)
            fields << r.query.value(i).toString();
        result << fields.join(u'|');
    }
    return result;
}

void TestFrmCallPointGroups::newDatabaseListsTheTwoWings()
{
    openWindow();
    QCOMPARE(m_window->windowTitle(), "Call Point Groups");
    QCOMPARE(rows(), (QStringList{"West Wing (0 - 999)", "East Wing (1000 - 1999)"}));
    // IDs are given by the database, so they are read back, not assumed. Ordering by StartRange
    // puts them in the order of the listed rows.
    const QStringList ids = table("SELECT ID FROM CallPointGroups ORDER BY StartRange");
    QCOMPARE(m_window->keyOf(0), "k" + ids.at(0));
    QCOMPARE(m_window->keyOf(1), "k" + ids.at(1));
    // Two groups fill rows 0 and 1, so row 2 is the first one past the end, and its key is empty.
    QCOMPARE(m_window->keyOf(2), QString());
    QVERIFY(m_list->isHeaderHidden());
    QCOMPARE(m_list->headerItem()->text(0), "Call Point Groups");
    QCOMPARE(m_list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // With the same highlight in both palette groups, the selected group looks the same when the
    // window is not the active one.
    QCOMPARE(m_list->palette().color(QPalette::Inactive, QPalette::Highlight),
             m_list->palette().color(QPalette::Active, QPalette::Highlight));
}

void TestFrmCallPointGroups::add_data()
{
    QTest::addColumn<QList<std::optional<QString>>>("answers"); // name, start, end; nullopt: Cancel
    QTest::addColumn<int>("asked");                             // input boxes shown
    QTest::addColumn<QString>("added");                         // the new last row; empty: nothing added

    using A = QList<std::optional<QString>>;
    QTest::addRow("start above end is kept") << A{"Upside", "500", "100"} << 3 << "Upside (500 - 100)";
    QTest::addRow("same name and overlap kept") << A{"West Wing", "10", "20"} << 3 << "West Wing (10 - 20)";
    QTest::addRow("halves round to even") << A{"Half", "2.5", "3.5"} << 3 << "Half (2 - 4)";
    QTest::addRow("16-bit limits") << A{"Edges", "-32768", "32767"} << 3 << "Edges (-32768 - 32767)";
    // A number out of range ends the add later than text that is no number. 40000 exceeds the
    // upper limit of 32767, yet the end is still asked for (3 boxes), while "one" as the start
    // ends the add after the second box.
    QTest::addRow("40000 start ends the add") << A{"Far", "40000", "40010"} << 3 << "";
    QTest::addRow("40000 end ends the add") << A{"Far", "1", "40000"} << 3 << "";
    QTest::addRow("blank name") << A{"   ", "1", "2"} << 1 << "";
    QTest::addRow("name cancelled") << A{std::nullopt} << 1 << "";
    QTest::addRow("start not numeric") << A{"Ward", "one", "2"} << 2 << "";
    QTest::addRow("start cancelled") << A{"Ward", std::nullopt} << 2 << "";
    QTest::addRow("end blank") << A{"Ward", "1", " "} << 3 << "";
}

void TestFrmCallPointGroups::add()
{
    QFETCH(QList<std::optional<QString>>, answers);
    QFETCH(int, asked);
    QFETCH(QString, added);

    openWindow();
    // Ordered by ID, so that a stored group appears after those already there. The add compares
    // this snapshot with the table afterwards.
    const QStringList before = table("SELECT Name, StartRange, EndRange FROM CallPointGroups ORDER BY ID");
    for (const auto &answer : answers)
        prompts().queueInput(answer);
    // The boxes open while the click is being handled, which is why all answers are queued before
    // it.
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdAdd"), Qt::LeftButton);
    // The write itself runs as a job after the click has returned. When the add ended at a
    // question there is no job, and the wait passes at once.
    QTRY_VERIFY(!m_window->isBusy());

    const QList<std::pair<QString, QString>> boxes{{"Enter the name of this Group", "Name the Group"},
                                                   {"Enter the Start Range Number", "Enter Start Range"},
                                                   {"Enter the End Range Number", "Enter End Range"}};
    // The count also catches messages: a failure shown after the boxes would be one entry more. It
    // guards the at() calls below as well.
    QCOMPARE(prompts().shown().size(), asked);
    for (int i = 0; i < asked; ++i) {
        QCOMPARE(prompts().shown().at(i).text, boxes.at(i).first);
        QCOMPARE(prompts().shown().at(i).title, boxes.at(i).second);
    }

    const QStringList wings{"West Wing (0 - 999)", "East Wing (1000 - 1999)"};
    const QStringList after = table("SELECT Name, StartRange, EndRange FROM CallPointGroups ORDER BY ID");
    if (added.isEmpty()) {
        QCOMPARE(after, before);
        QCOMPARE(rows(), wings);
        return;
    }
    // Saved at once, standing at the end of the list until the window opens again.
    QCOMPARE(after.size(), before.size() + 1);
    // The new row stands last whatever its range: "West Wing (10 - 20)" comes after "East Wing
    // (1000 - 1999)", although 10 is below 1000.
    QCOMPARE(rows(), wings + QStringList{added});
    // The new group has the highest ID. Row 2 must carry exactly that one, which shows that the
    // window took over the ID the database gave.
    const QString newId = table("SELECT MAX(ID) FROM CallPointGroups").value(0);
    QCOMPARE(m_window->keyOf(2), "k" + newId);
}

void TestFrmCallPointGroups::removeAsksFirst_data()
{
    QTest::addColumn<bool>("answerYes"); // false: no answer scripted, the question's default decides
    QTest::addRow("the default answer keeps the group") << false;
    QTest::addRow("yes removes only the group") << true;
}

void TestFrmCallPointGroups::removeAsksFirst()
{
    QFETCH(bool, answerYes);

    // 1500 lies inside East Wing, the group about to be removed, so the last check can tell
    // whether removing a group also takes the call points in its range.
    QVERIFY(m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES ('1500', 'East Bed')").ok());
    openWindow();
    m_list->setCurrentItem(m_list->topLevelItem(1));
    if (answerYes)
        prompts().queueAnswer(Answer::Yes);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdRemove"), Qt::LeftButton);
    QTRY_VERIFY(!m_window->isBusy());

    // One entry means the question and nothing else: neither a second question nor a failure
    // message.
    QCOMPARE(prompts().shown().size(), 1);
    const auto &question = prompts().shown().first();
    // The question quotes the whole row text, range included, and not only the group's name.
    QCOMPARE(question.text, "Are you sure you want to delete 'East Wing (1000 - 1999)'?");
    QCOMPARE(question.title, QString()); // the application's title
    QCOMPARE(question.icon, Prompts::Icon::Question);
    QCOMPARE(question.buttons, Prompts::Buttons::YesNo);

    const QStringList kept =
        answerYes ? QStringList{"West Wing (0 - 999)"} : QStringList{"West Wing (0 - 999)", "East Wing (1000 - 1999)"};
    QCOMPARE(rows(), kept);
    QCOMPARE(table("SELECT Name FROM CallPointGroups ORDER BY StartRange").size(), kept.size());
    // Call points are not touched.
    QCOMPARE(table("SELECT Value, DisplayValue FROM CallPoints"), QStringList{"1500|East Bed"});
}

void TestFrmCallPointGroups::removeWithoutSelectionAsksNothing()
{
    openWindow();
    // Qt keeps the selection and the current item apart, so both have to be cleared before the
    // list has no chosen row.
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    // Without a scripted answer the default would keep the group and hide a wrongly asked
    // question. With Yes waiting, such a question would remove a group.
    prompts().queueAnswer(Answer::Yes);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdRemove"), Qt::LeftButton);
    QCOMPARE(prompts().shown().size(), 0);
    QCOMPARE(rows().size(), 2);

    // Nor with an empty list.
    QVERIFY(m_conn->runText("DELETE FROM CallPointGroups").ok());
    // The groups were deleted behind the window's back, so it has to load again before its list is
    // empty.
    m_window->Load();
    QTRY_VERIFY(!m_window->isBusy());
    QCOMPARE(rows(), QStringList{});
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdRemove"), Qt::LeftButton);
    QCOMPARE(prompts().shown().size(), 0);
}

// Renaming the table makes the window's statements fail while the connection itself stays usable,
// so saving and loading can both be tested on it.
void TestFrmCallPointGroups::databaseFailuresAreShown()
{
    openWindow();
    // The table is away: the add tells why and lists nothing new.
    QVERIFY(m_conn->runText("ALTER TABLE CallPointGroups RENAME TO CallPointGroupsAway").ok());
    for (const char *answer : {"North", "2000", "2999"})
        prompts().queueInput(QString::fromLatin1(answer));
    m_window->Add();
    QTRY_VERIFY(!m_window->isBusy());
    // Three input boxes and then the failure message make four entries.
    QCOMPARE(prompts().shown().size(), 4);
    QCOMPARE(prompts().shown().last().icon, Prompts::Icon::Critical);
    // Only the start is compared, because the rest is the error text, which depends on the
    // database engine.
    QVERIFY(prompts().shown().last().text.startsWith("The call point group could not be saved: "));
    QCOMPARE(rows(), (QStringList{"West Wing (0 - 999)", "East Wing (1000 - 1999)"}));

    // Opened while the table is away: the load fails and says so.
    prompts().clear();
    // A second window on the same connection and script. The first one stays open but is idle by
    // now, so whatever is shown from here on comes from this one.
    frmCallPointGroups other(prompts());
    other.Init(m_conn);
    QSignalSpy loaded(&other, &frmCallPointGroups::Loaded);
    other.Load();
    QTRY_COMPARE(loaded.size(), 1);
    QVERIFY(!loaded.first().first().toBool());
    QCOMPARE(prompts().shown().size(), 1);
    QVERIFY(prompts().shown().first().text.startsWith("The call point groups could not be read: "));
    QVERIFY(m_conn->runText("ALTER TABLE CallPointGroupsAway RENAME TO CallPointGroups").ok());
}

void TestFrmCallPointGroups::resizeArithmetic_data()
{
    // Sizes in twips (15 a pixel); the list starts at 0,360 and the buttons are 315 high.
    QTest::addColumn<QSize>("inner");
    QTest::addColumn<QSize>("list");
    // The column is 350 twips narrower than the list, which need not be a whole number of pixels:
    // 5490 - 350 = 5140 twips are 342.67 pixels. Hence the tolerance of one pixel in the test.
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("buttonTop");

    // The list loses 360 + 315 + 150 = 825 twips of the height, so 5565 leaves 4740 (316 pixels).
    // The buttons start 315 + 75 = 390 above the bottom, at 5175 (345 pixels).
    QTest::addRow("as designed") << QSize(5490, 5565) << QSize(5490, 5565 - 360 - 315 - 150) << 5490 - 350
                                 << 5565 - 315 - 75;
    QTest::addRow("larger") << QSize(9000, 9000) << QSize(9000, 9000 - 825) << 9000 - 350 << 9000 - 390;
    // Too low for the list: its height stays as the designed size left it, the rest follows.
    QTest::addRow("too low for the list") << QSize(6000, 600) << QSize(6000, 5565 - 825) << 6000 - 350 << 600 - 390;
}

void TestFrmCallPointGroups::resizeArithmetic()
{
    QFETCH(QSize, inner);
    QFETCH(QSize, list);
    QFETCH(int, column);
    QFETCH(int, buttonTop);

    openWindow();
    // The window is shown before it is resized, so its list already has a height from the designed
    // size. The row "too low for the list" depends on that: 600 - 825 is negative, and the list
    // keeps its 4740 twips.
    m_window->resize(twipsToPixels(inner.width()), twipsToPixels(inner.height()));
    QCOMPARE(m_window->size(), QSize(twipsToPixels(inner.width()), twipsToPixels(inner.height())));
    QCOMPARE(m_list->pos(), QPoint(0, twipsToPixels(360)));
    QCOMPARE(m_list->size(), QSize(twipsToPixels(list.width()), twipsToPixels(list.height())));
    // One pixel of rounding: the arithmetic runs in twips on sizes read back in pixels.
    QVERIFY2(qAbs(m_list->columnWidth(0) - twipsToPixels(column)) <= 1,
             qPrintable(QString::number(m_list->columnWidth(0))));
    auto *add = m_window->findChild<QPushButton *>("cmdAdd");
    auto *remove = m_window->findChild<QPushButton *>("cmdRemove");
    QCOMPARE(add->y(), twipsToPixels(buttonTop));
    QCOMPARE(remove->y(), add->y());
    // The two buttons touch: Remove begins where Add ends.
    QCOMPARE(remove->x(), add->x() + add->width());
}

void TestFrmCallPointGroups::grab()
{
    openWindow();
    // An older row is selected before the add, and the new row is then chosen explicitly, so the
    // picture shows the added group highlighted.
    m_list->setCurrentItem(m_list->topLevelItem(0));
    prompts().queueInput("North Corridor");
    prompts().queueInput("2000");
    prompts().queueInput("2999");
    m_window->Add();
    QTRY_VERIFY(!m_window->isBusy());
    m_list->setCurrentItem(m_list->topLevelItem(2));
    QVERIFY(m_list->topLevelItem(2)->isSelected());
    // The add and the selection have been checked by now. Without a folder only the picture is
    // left out, and the test counts as skipped.
    const QString folder = qEnvironmentVariable("QUORVEL_SHOTS");
    if (folder.isEmpty())
        QSKIP("QUORVEL_SHOTS names no folder for the picture");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(m_window->grab().save(folder + "/9a-groups.png"));
}

// Another program holds the database's write lock: the add returns to the window's
// events at once, and the group is stored once the lock ends.
void TestFrmCallPointGroups::addUnderALockLeavesTheWindowFree()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("SQLite's write lock");
    openWindow();
    SqliteWriteLock lock;
    // The lock is taken only after openWindow() has finished loading, so the add is the only work
    // that can wait for it.
    QVERIFY(lock.hold(m_db.folder() + "/data/quorvel.db"));
    LoopTicks ticks; // the window's thread

    for (const char *answer : {"North", "2000", "2999"})
        prompts().queueInput(QString::fromLatin1(answer));
    auto *add = m_window->findChild<QPushButton *>("cmdAdd");
    QTest::mouseClick(add, Qt::LeftButton);
    // Still busy right after the click: the click returned before the write was done.
    QVERIFY(m_window->isBusy());
    QVERIFY(!add->isEnabled());
    QVERIFY(!m_window->findChild<QPushButton *>("cmdRemove")->isEnabled());
    // The ticks are counted from here, so the following wait shows more than 100 of them passing
    // while the add is pending, which a blocked thread could not deliver.
    const int before = ticks.count();
    QTRY_VERIFY(ticks.count() > before + 100);
    // Checked again after the ticks: the job was still waiting during all of them and had not
    // ended early.
    QVERIFY(m_window->isBusy());
    // The query does not go through the window's connection. It sees the two default groups and
    // nothing of the waiting add.
    QCOMPARE(m_db.toolQuery("SELECT COUNT(*) FROM CallPointGroups"), "2");

    lock.release();
    QTRY_VERIFY(!m_window->isBusy());
    QVERIFY(add->isEnabled());
    QCOMPARE(prompts().shown().size(), 3); // the questions, no failure
    QCOMPARE(m_db.toolQuery("SELECT Name || '|' || StartRange || '|' || EndRange FROM CallPointGroups ORDER BY ID"),
             "West Wing|0|999\nEast Wing|1000|1999\nNorth|2000|2999");
    QCOMPARE(rows().last(), "North (2000 - 2999)");
}

// The macro supplies main() with the application object that widgets need. The moc file is
// included below because the class is declared in this source file.
QTEST_MAIN(TestFrmCallPointGroups)
#include "tst_frmcallpointgroups.moc"
