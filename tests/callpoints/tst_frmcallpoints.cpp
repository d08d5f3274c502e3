// The call point editor, offscreen, against a real database (the engine named
// by QUORVEL_TEST_ENGINE) with scripted prompts: adds one and many, renames in
// place, removes, searches, and lists only the chosen group's call points.

#include "Faults.h"
#include "LoopTicks.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "callpoints/CallPointModel.h"
#include "callpoints/frmCallPoints.h"
#include "reports/ReportDocument.h"
#include "reports/frmReportPreview.h"
#include "database/modDatabase.h"
#include "settings/Product.h"
#include "widgets/FennicSearch.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {
// Marks a cancelled box in a list of plain strings, which has no room for std::nullopt. An empty
// string cannot serve, since it is an answer of its own: the blank base name in bulkAdd.
const QString kCancel = QStringLiteral("<cancel>");
}

class TestFrmCallPoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void opensOnTheFirstGroup();
    void successorName_data();
    void successorName();
    void singleAdd_data();
    void singleAdd();
    void modifiersChooseTheAdd_data();
    void modifiersChooseTheAdd();
    void bulkAdd_data();
    void bulkAdd();
    void renameInPlace_data();
    void renameInPlace();
    void remove_data();
    void remove();
    void onlyTheChosenGroupIsListed();
    void searchAfterTypingPauses();
    void escapeCloses();
    void printOpensTheListing();
    void exportThenImportRoundTrip();
    void cancelledDialogs_data();
    void cancelledDialogs();
    void failedImportKeepsWhatItDid();
    void writesUnderALockLeaveTheWindowFree_data();
    void writesUnderALockLeaveTheWindowFree();
    void loadUnderALockLeavesTheWindowFree();
    void closingDuringASaveKeepsIt();

private:
    void seed(const QStringList &points);
    void openWindow();
    void queueInputs(const QStringList &inputs);
    QStringList table();
    QStringList listed() const;
    QString selectedNumber() const;
    // Returns null when no name is being edited, which the tests use to check that no editor
    // opened.
    QLineEdit *openEditor() const;
    // Looked up on each call, because the window is replaced between tests and sometimes within
    // one.
    QTreeView *list() const { return m_window->findChild<QTreeView *>("lvwItems"); }
    // The search widget and the line edit inside it have the same object name, so the lookup takes
    // two steps, told apart by type. Typed keys must go to the inner one.
    QLineEdit *searchEdit() const { return m_window->findChild<FennicSearch *>("txtSearch")->findChild<QLineEdit *>("txtSearch"); }

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    // One object for the whole run, reset by assignment. It is declared before the window, so it
    // outlives the window that refers to it.
    ScriptedPrompts m_prompts;
    std::unique_ptr<frmCallPoints> m_window;
};

// The database is built once for all tests, and init() only replaces its rows. A leftover from an
// earlier run is dropped first, so that creating it starts from nothing.
void TestFrmCallPoints::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    // The database does not exist yet, so this connection is opened with false, to create and
    // upgrade it. It is closed before the tests' own connection is opened with true.
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    server.reset();
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

void TestFrmCallPoints::init()
{
    // Unused answers and recorded messages of the previous test vanish here. cleanup() has already
    // destroyed the window that referred to them.
    m_prompts = ScriptedPrompts();
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    QVERIFY(m_conn->runText("DELETE FROM CallPointGroups").ok());
    // The two groups a new database starts with.
    QVERIFY(m_conn->runText("INSERT INTO CallPointGroups (Name, StartRange, EndRange) VALUES ('West Wing', 0, 999)").ok());
    QVERIFY(m_conn->runText("INSERT INTO CallPointGroups (Name, StartRange, EndRange) VALUES ('East Wing', 1000, 1999)")
                .ok());
}

// Runs after each data row, also after a failed or skipped one. A test that has already closed its
// window leaves a null pointer, and then there is nothing to wait for.
void TestFrmCallPoints::cleanup()
{
    // A job still writing would meet the next case's rows.
    if (m_window)
        QTRY_VERIFY(!m_window->isBusy());
    m_window.reset();
}

// "Number|Name" per call point.
void TestFrmCallPoints::seed(const QStringList &points)
{
    for (const QString &point : points) {
        // The bar separates number and name, so a seeded name must not contain one.
        const QStringList parts = point.split('|');
        // The values are bound and not written into the statement, so names with quotes or a
        // semicolon are stored as they are.
        auto r = m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES (?, ?)", {parts[0], parts[1]});
        QVERIFY2(r.ok(), qPrintable(r.error));
    }
}

void TestFrmCallPoints::openWindow()
{
    m_window = std::make_unique<frmCallPoints>(m_prompts);
    m_window->Init(m_conn);
    // Connected before Load(), so that the signal cannot be missed. Its first argument tells
    // whether the load succeeded.
    QSignalSpy loaded(m_window.get(), &frmCallPoints::Loaded);
    m_window->Load();
    QTRY_COMPARE(loaded.size(), 1);
    QVERIFY(loaded.first().first().toBool());
    // The window has to be idle by the time it reports Loaded, because the tests press its buttons
    // right after this helper.
    QVERIFY(!m_window->isBusy());
    m_window->show();
    // Focus and keyboard input depend on an active window, so the tests that type wait here until
    // it is one.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestFrmCallPoints::queueInputs(const QStringList &inputs)
{
    for (const QString &input : inputs)
        m_prompts.queueInput(input == kCancel ? std::nullopt : std::optional<QString>(input));
}

// Reads what is stored, not what the window shows. The tests compare it with listed() to tell
// written rows from pending ones.
QStringList TestFrmCallPoints::table()
{
    QStringList rows;
    // Value is text, but its four digits with leading zeros make the text order the numeric one:
    // "0009" comes before "0010".
    auto r = m_conn->runText("SELECT Value, DisplayValue FROM CallPoints ORDER BY Value");
    while (r.query.next())
        rows << r.query.value(0).toString() + '|' + r.query.value(1).toString();
    return rows;
}

// Returns the rows in the order and selection the view shows. The model has the name in column 0
// and the number in column 1, so they are swapped here to match the form of table().
QStringList TestFrmCallPoints::listed() const
{
    QStringList rows;
    const QAbstractItemModel *model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 1).data().toString() + '|' + model->index(row, 0).data().toString();
    return rows;
}

QString TestFrmCallPoints::selectedNumber() const
{
    // Asks for the number column of the selected rows. The result is empty when nothing is
    // selected.
    const QModelIndexList rows = list()->selectionModel()->selectedRows(1);
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

// The in-place editor of a name, when one is open.
QLineEdit *TestFrmCallPoints::openEditor() const
{
    // Qt makes an item's editor a child of the view's viewport. A closed editor is hidden first
    // and deleted later from the event loop, so only a visible one counts as open.
    for (QLineEdit *edit : list()->viewport()->findChildren<QLineEdit *>()) {
        if (edit->isVisible())
            return edit;
    }
    return nullptr;
}

void TestFrmCallPoints::opensOnTheFirstGroup()
{
    // Seeded out of order and with one number of the second group, so the check shows both the
    // sorting and the filtering by range.
    seed({"0002|Bathroom 2", "0001|Bathroom 1", "1500|Hall"});
    openWindow();
    const auto *groups = m_window->findChild<QComboBox *>("cboGroupings");
    QCOMPARE(groups->count(), 2);
    QCOMPARE(groups->itemText(0), "West Wing (0 - 999)");
    QCOMPARE(groups->itemText(1), "East Wing (1000 - 1999)");
    QVERIFY(groups->itemData(0).toString().startsWith('k'));
    QVERIFY(!groups->itemIcon(0).isNull());
    QCOMPARE(groups->currentIndex(), 0);
    QCOMPARE(listed(), (QStringList{"0001|Bathroom 1", "0002|Bathroom 2"}));
    // The first listed call point is selected without any click.
    QCOMPARE(selectedNumber(), "0001");
    QCOMPARE(list()->model()->headerData(0, Qt::Horizontal).toString(), "Call Point");
    QCOMPARE(list()->model()->headerData(1, Qt::Horizontal).toString(), "Number");
    QVERIFY(!m_window->findChild<FennicSearch *>("txtSearch")->SearchDropDown());
    QCOMPARE(m_window->windowTitle(), "Call Point Configuration");
    QVERIFY(m_window->findChild<QPushButton *>("cmdPrint")->isEnabled());
    // The list ends above the button strip, and Close stands at the strip's right.
    const QWidget *strip = m_window->findChild<QWidget *>("tblActions");
    QVERIFY(list()->geometry().bottom() < strip->geometry().top());
    QVERIFY(m_window->findChild<QPushButton *>("cmdClose")->geometry().right() < strip->width());
}

// The name is cut at its last blank. When the word after it is a whole number, that number goes up
// by one, otherwise the name is returned unchanged.
void TestFrmCallPoints::successorName_data()
{
    QTest::addColumn<QString>("predecessor");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Bathroom 5") << "Bathroom 5" << "Bathroom 6";
    // The number is written back without padding: 09 becomes 10 and keeps its width only by
    // chance, while 05 becomes 6.
    QTest::addRow("Room 09") << "Room 09" << "Room 10";
    QTest::addRow("Room 05 loses its zero") << "Room 05" << "Room 6";
    QTest::addRow("a number alone") << "12" << "13";
    QTest::addRow("the last word counts") << "Bed 4 West" << "Bed 4 West";
    QTest::addRow("a number glued to a word") << "Suite 3a" << "Suite 3a";
    QTest::addRow("no number") << "Lounge" << "Lounge";
    // After the last blank there is no word at all, so there is nothing to count up and the blank
    // stays.
    QTest::addRow("ends in a blank") << "Room " << "Room ";
    // The sign belongs to the number: -1 plus one is 0.
    QTest::addRow("minus one") << "Bay -1" << "Bay 0";
}

void TestFrmCallPoints::successorName()
{
    QFETCH(QString, predecessor);
    QFETCH(QString, expected);
    // The function is static, so the rule is tested without a window or a database.
    QCOMPARE(frmCallPoints::successorName(predecessor), expected);
}

void TestFrmCallPoints::singleAdd_data()
{
    QTest::addColumn<QStringList>("points");
    // One entry for each question expected. A second entry means that the first answer made the
    // window ask again.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("expected");    // the table afterwards
    QTest::addColumn<QString>("selected");        // number of the selected row
    QTest::addColumn<bool>("editing");            // its name opened for editing
    // The 6 is stored as 0006. Its name comes from the call point before it: "Bathroom 5" counts
    // up to "Bathroom 6".
    QTest::addRow("after Bathroom 5") << QStringList{"0005|Bathroom 5"} << QStringList{"6"}
                                      << QStringList{"0005|Bathroom 5", "0006|Bathroom 6"} << "0006" << true;
    QTest::addRow("after Room 09") << QStringList{"0009|Room 09"} << QStringList{"10"}
                                   << QStringList{"0009|Room 09", "0010|Room 10"} << "0010" << true;
    QTest::addRow("after a name without a number") << QStringList{"0007|Lounge"} << QStringList{"0008"}
                                                   << QStringList{"0007|Lounge", "0008|Lounge"} << "0008" << true;
    // With no call point before it there is no name to continue, so the new one is called after
    // its own padded number.
    QTest::addRow("5 into an empty list") << QStringList{} << QStringList{"5"} << QStringList{"0005|<Point 0005>"}
                                          << "0005" << true;
    QTest::addRow("12.7 rounds to 0013") << QStringList{} << QStringList{"12.7"} << QStringList{"0013|<Point 0013>"}
                                         << "0013" << true;
    // Text that is no number brings the question back, while a blank, Cancel, a negative number or
    // five digits end the add after one question.
    QTest::addRow("asks again until numeric") << QStringList{"0003|Bed 3"} << QStringList{"four", "4"}
                                              << QStringList{"0003|Bed 3", "0004|Bed 4"} << "0004" << true;
    // The number typed is 6 and the stored one is 0006, so the comparison has to be made after
    // padding. The existing row becomes the selected one and its name does not open.
    QTest::addRow("an existing number is selected, not added")
        << QStringList{"0001|Bathroom 1", "0006|Shower"} << QStringList{"6"}
        << QStringList{"0001|Bathroom 1", "0006|Shower"} << "0006" << false;
    QTest::addRow("blank ends") << QStringList{"0001|Bathroom 1"} << QStringList{"  "} << QStringList{"0001|Bathroom 1"}
                                << "0001" << false;
    QTest::addRow("cancel ends") << QStringList{"0001|Bathroom 1"} << QStringList{kCancel}
                                 << QStringList{"0001|Bathroom 1"} << "0001" << false;
    QTest::addRow("five digits end") << QStringList{"0001|Bathroom 1"} << QStringList{"12345"}
                                     << QStringList{"0001|Bathroom 1"} << "0001" << false;
    QTest::addRow("a negative number ends") << QStringList{"0001|Bathroom 1"} << QStringList{"-5"}
                                            << QStringList{"0001|Bathroom 1"} << "0001" << false;
    // Added, but its group is not the one shown: no other row's name may open.
    QTest::addRow("outside the shown group") << QStringList{"0001|Bathroom 1", "1499|Bay 1"} << QStringList{"1500"}
                                             << QStringList{"0001|Bathroom 1", "1499|Bay 1", "1500|Bay 2"} << "0001"
                                             << false;
}

void TestFrmCallPoints::singleAdd()
{
    QFETCH(QStringList, points);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    QFETCH(bool, editing);
    seed(points);
    openWindow();
    queueInputs(answers);
    // The click runs all questions before it returns, and the call point is stored by a job
    // afterwards. That is why the prompts are checked at once and the table only after the wait.
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdAdd"), Qt::LeftButton);

    // As many questions as answers: none was left unused, and no message was added.
    QCOMPARE(m_prompts.shown().size(), answers.size());
    for (const auto &shown : m_prompts.shown()) {
        QCOMPARE(shown.text, "New CallPoint Number");
        QCOMPARE(shown.title, "Number the new Call Point");
    }
    QTRY_VERIFY(!m_window->isBusy());
    // In the row "outside the shown group" 1500 is stored as "Bay 2", continuing 1499. Neither
    // lies in West Wing (0 - 999), so the name is taken from all call points and not only from the
    // listed ones.
    QCOMPARE(table(), expected);
    QCOMPARE(selectedNumber(), selected);
    QLineEdit *editor = openEditor();
    // The name opens for editing only when a row was added and is listed.
    QCOMPARE(editor != nullptr, editing);
    if (editing) {
        // The editor must belong to the name in column 0 of the new row, not to its number and not
        // to another row.
        QCOMPARE(list()->currentIndex().column(), 0);
        QCOMPARE(list()->currentIndex().siblingAtColumn(1).data().toString(), selected);
        // The opened name takes what is typed.
        editor->selectAll();
        QTest::keyClicks(editor, "Sluice");
        // Return commits the name, and the rename is stored without Save being pressed.
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop.
        QTRY_VERIFY(table().contains(selected + "|Sluice"));
    }
}

void TestFrmCallPoints::modifiersChooseTheAdd_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("run");
    QTest::addRow("click") << Qt::LeftButton << Qt::KeyboardModifiers() << false;
    // Ctrl or Alt alone chooses the run. Both together, or either one with a further key such as
    // Shift, fall back to the single add, so the modifiers are compared as a whole.
    QTest::addRow("Ctrl") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::addRow("Alt") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::addRow("Ctrl+Alt") << Qt::LeftButton << (Qt::ControlModifier | Qt::AltModifier) << false;
    QTest::addRow("Ctrl+Shift") << Qt::LeftButton << (Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::addRow("Shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::addRow("right button") << Qt::RightButton << Qt::KeyboardModifiers() << false;
    // The right button follows the same rule as the left one, so only the modifiers decide.
    QTest::addRow("right button with Ctrl") << Qt::RightButton << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
}

void TestFrmCallPoints::modifiersChooseTheAdd()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, run);
    openWindow();
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdAdd"), button, modifiers);
    // Every prompt is cancelled: only the first question shows which add ran.
    QCOMPARE(m_prompts.shown().size(), 1);
    // The two adds open with different questions, and the first one is shown before anything is
    // stored, so its text is enough to tell them apart.
    QCOMPARE(m_prompts.shown().first().text, run ? "Call Point Number Start. eg. 0001" : "New CallPoint Number");
    QCOMPARE(table(), QStringList());
}

void TestFrmCallPoints::bulkAdd_data()
{
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("listedBeforeClose");
    QTest::addColumn<bool>("pressSave");
    QTest::addColumn<QStringList>("storedAfterClose");
    // First number, how many, base name, first room: 1, 3, Bed and 10 make 0001 "Bed 10", 0002
    // "Bed 11" and 0003 "Bed 12".
    const QStringList run{"1", "3", "Bed", "10"};
    // The list shows the rows it loaded first, then those added, in the order added.
    // The rename of 0002 is written by the add of 0003 that follows it.
    QTest::addRow("list holds 0002, yes") << QStringList{"0002|Old 2"} << run << true
                                          << QStringList{"0002|Bed 11", "0001|Bed 10", "0003|Bed 12"} << false
                                          << QStringList{"0001|Bed 10", "0002|Bed 11", "0003|Bed 12"};
    // A call point that keeps its name still uses up its room: 0002 stays "Old 2", and 0003 is
    // "Bed 12", not "Bed 11".
    QTest::addRow("list holds 0002, no") << QStringList{"0002|Old 2"} << run << false
                                         << QStringList{"0002|Old 2", "0001|Bed 10", "0003|Bed 12"} << false
                                         << QStringList{"0001|Bed 10", "0002|Old 2", "0003|Bed 12"};
    // A rename that no later add writes is lost when the window closes unsaved...
    QTest::addRow("last rename lost on close") << QStringList{"0003|Old 3"} << run << true
                                               << QStringList{"0003|Bed 12", "0001|Bed 10", "0002|Bed 11"} << false
                                               << QStringList{"0001|Bed 10", "0002|Bed 11", "0003|Old 3"};
    // ...and kept by Save.
    QTest::addRow("last rename saved") << QStringList{"0003|Old 3"} << run << true
                                       << QStringList{"0003|Bed 12", "0001|Bed 10", "0002|Bed 11"} << true
                                       << QStringList{"0001|Bed 10", "0002|Bed 11", "0003|Bed 12"};
    // The blank between base name and room is put in even when the base is empty, so the names are
    // " 1" and " 2".
    QTest::addRow("blank base name") << QStringList{} << QStringList{"7", "2", "", "1"} << false
                                     << QStringList{"0007| 1", "0008| 2"} << false
                                     << QStringList{"0007| 1", "0008| 2"};
    // Four from 9998 would end at 10001. 9998 and 9999 are added, and 10000 and 10001 are dropped
    // without a message.
    QTest::addRow("numbers beyond four digits are left out")
        << QStringList{} << QStringList{"9998", "4", "Bay", "1"} << false << QStringList{"9998|Bay 1", "9999|Bay 2"}
        << false << QStringList{"9998|Bay 1", "9999|Bay 2"};
}

void TestFrmCallPoints::bulkAdd()
{
    QFETCH(QStringList, points);
    QFETCH(QStringList, answers);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, listedBeforeClose);
    QFETCH(bool, pressSave);
    QFETCH(QStringList, storedAfterClose);
    // Numbers up to 9999 are in view.
    QVERIFY(m_conn->runText("UPDATE CallPointGroups SET EndRange = 9999 WHERE Name = 'West Wing'").ok());
    seed(points);
    openWindow();
    queueInputs(answers);
    // The overwrite question follows the four input boxes. It is asked even when the list is empty
    // and there is nothing to overwrite.
    m_prompts.queueAnswer(overwrite ? Prompts::Answer::Yes : Prompts::Answer::No);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdAdd"), Qt::LeftButton, Qt::ControlModifier);

    // A reference to the live record and not a copy, so it also shows anything recorded later.
    const QList<ScriptedPrompts::Shown> &shown = m_prompts.shown();
    // Four boxes and one question. All of them have been answered by the time the click returns.
    QCOMPARE(shown.size(), 5);
    QCOMPARE(shown[0].text, "Call Point Number Start. eg. 0001");
    QCOMPARE(shown[1].text, "Enter the number of call points required");
    QCOMPARE(shown[2].text, "Name of the Call Points eg. Bathroom");
    QCOMPARE(shown[3].text, "Enter the room number to start from");
    // The first number is offered as the first room.
    QCOMPARE(shown[3].defaultText, answers[0]);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(shown[i].title, productName());
    QCOMPARE(shown[4].text, "Overwrite existing call points");
    QCOMPARE(shown[4].icon, Prompts::Icon::Question);
    QCOMPARE(shown[4].buttons, Prompts::Buttons::YesNo);
    // No override cursor may be left on the application once the click has returned.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QTRY_VERIFY(!m_window->isBusy());

    QCOMPARE(listed(), listedBeforeClose);
    // A row shows in italics exactly while what it shows is not what the table holds.
    const QStringList stored = table();
    const QStringList shownRows = listed();
    for (int row = 0; row < shownRows.size(); ++row) {
        // For "last rename lost on close" the list shows "0003|Bed 12" while the table still has
        // "0003|Old 3", so that row has to be italic and the other two must not be.
        const bool italic = list()->model()->index(row, 0).data(Qt::FontRole).value<QFont>().italic();
        QVERIFY2(italic == !stored.contains(shownRows[row]), qPrintable(shownRows[row]));
    }
    if (pressSave)
        QTest::mouseClick(m_window->findChild<QPushButton *>("cmdSave"), Qt::LeftButton);
    // Without Save there is no job and the wait passes at once. With it, the write must be done
    // before the window closes and the table is read.
    QTRY_VERIFY(!m_window->isBusy());
    m_window->close();
    m_window.reset();
    QCOMPARE(table(), storedAfterClose);
    // A new window reads the table again. Its rows come in number order, no longer in the order
    // they were added.
    openWindow();
    QCOMPARE(listed(), storedAfterClose);
}

void TestFrmCallPoints::renameInPlace_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("F2") << "F2";
    QTest::addRow("double-click on the number") << "double-click";
    QTest::addRow("click on the selected name") << "click";
}

void TestFrmCallPoints::renameInPlace()
{
    QFETCH(QString, how);
    seed({"0001|Bathroom 1", "0002|Bathroom 2", "0003|Bathroom 3"});
    openWindow();
    QTreeView *view = list();
    view->setFocus();
    const QModelIndex second = view->model()->index(1, 0);
    // The first click on a row only selects it. No editor may open yet, or the three ways of
    // opening one could not be told apart.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
    QCOMPARE(selectedNumber(), "0002");
    QVERIFY(!openEditor());

    if (how == "F2") {
        QTest::keyClick(view, Qt::Key_F2);
    } else if (how == "double-click") {
        // The double-click lands on the number, which is not edited itself: the editor has to open
        // on the name in column 0 of the same row.
        const QPoint number = view->visualRect(second.siblingAtColumn(1)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, number);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second.siblingAtColumn(1)).center());
    } else {
        // Away from the last click, so that this one does not count as a double-click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center(),
                          QApplication::doubleClickInterval() + 10);
    }
    // Qt waits for a possible double-click before a click on a selected item opens the editor, so
    // the editor may appear only after a while.
    QTRY_VERIFY(openEditor());
    // Whichever way was used, the current index is the name of the second row.
    QCOMPARE(view->currentIndex(), second);
    QLineEdit *editor = openEditor();
    editor->selectAll();
    // Longer than the column's 30 characters: stored cut, at once.
    QTest::keyClicks(editor, "Bathroom 2 with the wide door and rail");
    // The first 30 characters are "Bathroom 2 with the wide door " with the blank at the end, and
    // that blank is stored too.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(table(), (QStringList{"0001|Bathroom 1", "0002|Bathroom 2 with the wide door ", "0003|Bathroom 3"}));
    QTRY_VERIFY(!m_window->isBusy());
    // The rename has been written, so the row is no longer marked as pending.
    QVERIFY(!view->model()->index(1, 0).data(Qt::FontRole).value<QFont>().italic());
}

void TestFrmCallPoints::remove_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");
    // After the last row is removed the selection moves up to the new last row. After any other
    // removal it goes to the row that takes the removed one's place.
    QTest::addRow("the last row, by \"-\"") << 2 << "minus" << true << QStringList{"0001|A", "0002|B"} << "0002";
    QTest::addRow("a middle row, by \"-\"") << 1 << "minus" << true << QStringList{"0001|A", "0003|C"} << "0003";
    QTest::addRow("the first row, by Delete") << 0 << "Delete" << true << QStringList{"0002|B", "0003|C"} << "0002";
    QTest::addRow("a middle row, by Delete") << 1 << "Delete" << true << QStringList{"0001|A", "0003|C"} << "0003";
    // The "-" button also reacts to the right mouse button, with the same question and result.
    QTest::addRow("the last row, by \"-\" with the right button")
        << 2 << "right" << true << QStringList{"0001|A", "0002|B"} << "0002";
    QTest::addRow("no keeps it") << 1 << "minus" << false << QStringList{"0001|A", "0002|B", "0003|C"} << "0002";
}

void TestFrmCallPoints::remove()
{
    QFETCH(int, row);
    QFETCH(QString, how);
    QFETCH(bool, yes);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    // 1200 lies outside the shown group. It stays out of the list and must still be in the table
    // at the end.
    seed({"0001|A", "0002|B", "0003|C", "1200|East"});
    openWindow();
    QTreeView *view = list();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 1)).center());
    // Read before the removal, because the question quotes the name and the row may be gone
    // afterwards.
    const QString name = view->model()->index(row, 0).data().toString();
    m_prompts.queueAnswer(yes ? Prompts::Answer::Yes : Prompts::Answer::No);
    if (how == "Delete")
        QTest::keyClick(view, Qt::Key_Delete);
    else
        QTest::mouseClick(m_window->findChild<QPushButton *>("cmdRemove"), how == "right" ? Qt::RightButton : Qt::LeftButton);
    QTRY_VERIFY(!m_window->isBusy());

    // A single entry: the question, and no failure message after it.
    QCOMPARE(m_prompts.shown().size(), 1);
    QCOMPARE(m_prompts.shown()[0].text, "Do you wish to Remove Call Point '" + name + "' ?");
    QCOMPARE(m_prompts.shown()[0].title, "Remove Call Point?");
    QCOMPARE(m_prompts.shown()[0].icon, Prompts::Icon::Question);
    QCOMPARE(m_prompts.shown()[0].buttons, Prompts::Buttons::YesNo);
    QCOMPARE(listed(), expected);
    // With "no" the selection stays on the row that was to be removed.
    QCOMPARE(selectedNumber(), selected);
    // Only the chosen call point leaves the table.
    QCOMPARE(table(), expected + QStringList{"1200|East"});
}

void TestFrmCallPoints::onlyTheChosenGroupIsListed()
{
    // 0999 is the last number of West Wing (0 - 999) and has to be listed, so the end of a range
    // belongs to it. 2500 lies beyond both groups.
    seed({"0001|Bathroom 1", "1001|Bay 1", "2500|Garden", "0999|Office"});
    openWindow();
    QCOMPARE(listed(), (QStringList{"0001|Bathroom 1", "0999|Office"}));
    auto *groups = m_window->findChild<QComboBox *>("cboGroupings");
    groups->setFocus();
    QTest::keyClick(groups, Qt::Key_Down);
    QCOMPARE(groups->currentIndex(), 1);
    // Changing the group lists its rows at once, without a wait: all call points were loaded when
    // the window opened.
    QCOMPARE(listed(), (QStringList{"1001|Bay 1"}));
    QCOMPARE(selectedNumber(), "1001");

    // 2500 lies in no group: no search finds it.
    searchEdit()->setFocus();
    QTest::keyClicks(searchEdit(), "Garden");
    // The timer is idle again once the search has run. Checking the list earlier would still see
    // the rows from before the search.
    QTRY_VERIFY(!m_window->findChild<QTimer *>("timSearch")->isActive());
    QCOMPARE(listed(), QStringList());
    // Back to the first group with the search text still in place: the search applies to the newly
    // chosen group too, so nothing is listed.
    QTest::keyClick(groups, Qt::Key_Up);
    QCOMPARE(listed(), QStringList());

    // Without groups nothing is listed at all.
    m_window.reset();
    QVERIFY(m_conn->runText("DELETE FROM CallPointGroups").ok());
    openWindow();
    QCOMPARE(m_window->findChild<QComboBox *>("cboGroupings")->count(), 0);
    // The call points are still in the table, but without a group there is no range that could
    // show them.
    QCOMPARE(listed(), QStringList());
}

void TestFrmCallPoints::searchAfterTypingPauses()
{
    // "BATH 2" is in capitals and the search is typed in small letters, so the match must ignore
    // case.
    seed({"0001|Bathroom 1", "0002|BATH 2", "0003|Shower 1", "0004|Lounge"});
    openWindow();
    auto *timer = m_window->findChild<QTimer *>("timSearch");
    QVERIFY(timer);
    // Half a second in milliseconds. The list is filtered when the typing has paused that long.
    QCOMPARE(timer->interval(), 500);
    QTreeView *view = list();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    QCOMPARE(selectedNumber(), "0002");

    searchEdit()->setFocus();
    QTest::keyClicks(searchEdit(), "bath");
    // Nothing changes while the typing goes on; the timer restarts with each key.
    QVERIFY(timer->isActive());
    QCOMPARE(listed().size(), 4);
    // The wait covers the pause of the timer and the search that follows it.
    QTRY_COMPARE(listed(), (QStringList{"0001|Bathroom 1", "0002|BATH 2"}));
    // The timer fires once for each pause and does not go on repeating the search.
    QVERIFY(!timer->isActive());

    // Ending the search lists the whole group again and keeps the selected one.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    QCOMPARE(selectedNumber(), "0002");
    // A label serves as the button that ends the search. It has to be visible while a search is in
    // force.
    auto *endSearch = m_window->findChild<QLabel *>("imgEndSearch");
    QVERIFY(endSearch->isVisible());
    QTest::mouseClick(endSearch, Qt::LeftButton);
    // Ending the search does not go through the timer, so all four rows are back as soon as the
    // click returns.
    QCOMPARE(listed().size(), 4);
    QCOMPARE(selectedNumber(), "0002");
}

void TestFrmCallPoints::escapeCloses()
{
    openWindow();
    QVERIFY(m_window->isVisible());
    // The key is sent to the list and not to the window, so Escape has to work while the list has
    // the focus.
    QTest::keyClick(list(), Qt::Key_Escape);
    QVERIFY(!m_window->isVisible());
}

void TestFrmCallPoints::printOpensTheListing()
{
    // Every call point, whatever group the editor shows, in code order.
    seed({"1001|East Office", "0007|Lounge", "0002|Bedroom 2"});
    openWindow();
    auto *print = m_window->findChild<QPushButton *>("cmdPrint");
    QVERIFY(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    // Read off the window's thread: the preview comes when the job answers.
    QTRY_VERIFY(m_window->findChild<frmReportPreview *>());
    // The preview is a child of the editor window, so it is found through it and goes away with
    // it.
    auto *preview = m_window->findChild<frmReportPreview *>();
    QVERIFY(print->isEnabled());
    QVERIFY(preview->isVisible());
    // The window can be visible before its document is complete, so the pages are read only once
    // the document is finished.
    QTRY_VERIFY(preview->document().finished());
    QCOMPARE(preview->document().pageCount(), 1);
    QStringList texts;
    QStringList rows;
    // The plan holds the placed items of a page. Those named txtValue and txtDisplayValue come
    // from the call points, the others are headings and the like.
    for (const PlacedItem &item : preview->document().plan().pages.at(0).items) {
        texts << item.text;
        if (item.name == "txtValue" || item.name == "txtDisplayValue")
            rows << item.text;
    }
    QVERIFY2(texts.contains("Call Point Listing"), qPrintable(texts.join('|')));
    // Number and name alternate. 1001 is printed too, although the editor shows West Wing, and the
    // numbers are sorted although they were seeded out of order.
    QCOMPARE(rows, (QStringList{"0002", "Bedroom 2", "0007", "Lounge", "1001", "East Office"}));
    QVERIFY(m_prompts.texts().isEmpty());
}

void TestFrmCallPoints::exportThenImportRoundTrip()
{
    // 500 call points, some names with quotes, an accent, blanks or nothing after the number.
    QStringList points;
    // Where both divisors fit, the later test wins: 0 and 77 get the accented name. The number is
    // three times the counter, so the codes run from 0000 to 1497 with gaps.
    for (int i = 0; i < 500; ++i) {
        QString name = QStringLiteral("Room %1").arg(i);
        if (i % 7 == 0)
            name = QStringLiteral("Nurse's Station \"%1\"").arg(i);
        if (i % 11 == 0)
            name = QStringLiteral("Caf\u00e9 %1;DROP TABLE CallPoints").arg(i);
        // The name is filled in last, so that no later arg() call could take a percent sign in it
        // for a place marker.
        points << QStringLiteral("%1|%2").arg(i * 3, 4, 10, QLatin1Char('0')).arg(name);
    }
    seed(points);
    const QStringList before = table();
    QCOMPARE(before.size(), 500);
    // The folder and the exported file are deleted when this object goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath("call points.csv");

    openWindow();
    m_prompts.queueFileName(path);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdExport"), Qt::LeftButton);
    // The file dialog and the closing message are both there when the click returns, so the file
    // can be read without waiting.
    QCOMPARE(m_prompts.shown().size(), 2);
    QVERIFY(m_prompts.shown()[0].save);
    QVERIFY(m_prompts.shown()[0].filter.startsWith("CSV (*.csv"));
    QCOMPARE(m_prompts.shown()[1].text, "Export of Call Points complete. Exported to '" + path + "'");
    QCOMPARE(m_prompts.shown()[1].icon, Prompts::Icon::Information);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The accented letter is the single byte E9, as in Latin-1, and not the two bytes of UTF-8.
    // Lines end in CR LF, there is no heading line, and names are written without added quotes.
    QVERIFY(bytes.startsWith("0000,Caf\xe9 0;DROP TABLE CallPoints\r\n0003,Room 1\r\n"));
    // One line break for each call point, the last one included.
    QCOMPARE(bytes.count('\n'), 500);
    m_window.reset();

    // Into an empty table: every call point comes back as it was.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    // The window that used the old script is already gone. A fresh one makes the counts below
    // start at zero.
    m_prompts = ScriptedPrompts();
    openWindow();
    QCOMPARE(listed(), QStringList());
    // The import asks first and opens the file dialog second, so the answer and the file name are
    // both needed here.
    m_prompts.queueAnswer(Prompts::Answer::Yes);
    m_prompts.queueFileName(path);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdImport"), Qt::LeftButton);
    QCOMPARE(m_prompts.shown().size(), 2);
    QCOMPARE(m_prompts.shown()[0].text, "Are you sure you would like to import over the existing Call Point list? "
                                        "(No call points will be removed, only added and modified)");
    QCOMPARE(m_prompts.shown()[0].buttons, Prompts::Buttons::YesNo);
    QVERIFY(!m_prompts.shown()[1].save);
    QTRY_VERIFY(!m_window->isBusy());
    // Comparing with the table from before the export shows that quotes, the accent and the
    // semicolon survive the way through the file.
    QCOMPARE(table(), before);
    // The list shows the group's call points from the file at once (0 to 999: 334 of them).
    QCOMPARE(listed().size(), 334);

    // And again over them: nothing added, nothing renamed.
    m_prompts.queueAnswer(Prompts::Answer::Yes);
    m_prompts.queueFileName(path);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdImport"), Qt::LeftButton);
    QTRY_VERIFY(!m_window->isBusy());
    // Two entries from the first import and two from this one: a successful import shows no
    // message of its own.
    QCOMPARE(m_prompts.shown().size(), 4);
    QCOMPARE(table(), before);
}

void TestFrmCallPoints::cancelledDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("message"); // the start of the last message shown; empty: no message
    // No file name is queued, so the dialog counts as cancelled. The window reports that as a
    // problem. The export asks no question, so "yes" has no meaning in this row.
    QTest::addRow("export") << "cmdExport" << false << "There was a problem Exporting the list of Call Points. ";
    QTest::addRow("import") << "cmdImport" << true << "There was a problem Importing the list of Call Points. ";
    QTest::addRow("import answered no") << "cmdImport" << false << "";
}

void TestFrmCallPoints::cancelledDialogs()
{
    QFETCH(QString, button);
    QFETCH(bool, yes);
    QFETCH(QString, message);
    seed({"0001|Bathroom 1"});
    openWindow();
    if (button == "cmdImport")
        m_prompts.queueAnswer(yes ? Prompts::Answer::Yes : Prompts::Answer::No);
    QTest::mouseClick(m_window->findChild<QPushButton *>(button), Qt::LeftButton);
    const QList<ScriptedPrompts::Shown> &shown = m_prompts.shown();
    if (message.isEmpty()) {
        QCOMPARE(shown.size(), 1); // the question, no file dialog
    } else {
        // At least the dialog and the message, with the question before them for the import. Only
        // the last entry is compared.
        QVERIFY(shown.size() >= 2);
        QVERIFY2(shown.last().text.startsWith(message), qPrintable(shown.last().text));
        QCOMPARE(shown.last().icon, Prompts::Icon::Information);
    }
    QCOMPARE(table(), QStringList{"0001|Bathroom 1"});
    // A cancelled dialog changes neither the table nor the list.
    QCOMPARE(listed(), QStringList{"0001|Bathroom 1"});
}

void TestFrmCallPoints::failedImportKeepsWhatItDid()
{
    seed({"0005|Old 5"});
    QTemporaryDir dir;
    const QString path = dir.filePath("points.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 0001 is added, 0005 renamed, then the repeated 0005 ends the import.
    file.write("1,Bathroom 1\r\n0005,New 5\r\n0005,Again\r\n0007,Never\r\n");
    // Closed so that the lines are flushed to disk before the import reads them.
    file.close();
    openWindow();
    m_prompts.queueAnswer(Prompts::Answer::Yes);
    m_prompts.queueFileName(path);
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdImport"), Qt::LeftButton);
    QTRY_VERIFY(!m_window->isBusy());
    QVERIFY(m_prompts.shown().last().text.startsWith("There was a problem Importing the list of Call Points. "));
    // The 1 from the file is stored as 0001. The rename of 0005 has not been written yet, and 0007
    // stands after the failing line and is never reached.
    QCOMPARE(table(), (QStringList{"0001|Bathroom 1", "0005|Old 5"}));
    // The rename waits in the list; Save writes it.
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdSave"), Qt::LeftButton);
    QTRY_VERIFY(!m_window->isBusy());
    QCOMPARE(table(), (QStringList{"0001|Bathroom 1", "0005|New 5"}));
}

void TestFrmCallPoints::writesUnderALockLeaveTheWindowFree_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("expected"); // the table once the lock has ended
    QTest::addRow("Save") << "save" << QStringList{"0001|Sluice", "0002|Bathroom 2"};
    QTest::addRow("rename in place") << "rename" << QStringList{"0001|Sluice", "0002|Bathroom 2"};
    // The add continues from 0002: "Bathroom 2" counts up to "Bathroom 3".
    QTest::addRow("add one") << "add" << QStringList{"0001|Bathroom 1", "0002|Bathroom 2", "0003|Bathroom 3"};
    // The new row's name is typed while its add still waits: both are written.
    QTest::addRow("add one and name it meanwhile")
        << "add and name" << QStringList{"0001|Bathroom 1", "0002|Bathroom 2", "0003|Sluice"};
    // Start 3, two of them, base name Bed, first room 3: 0003 "Bed 3" and 0004 "Bed 4".
    QTest::addRow("add a run") << "run" << QStringList{"0001|Bathroom 1", "0002|Bathroom 2", "0003|Bed 3", "0004|Bed 4"};
}

// Another program holds the database's write lock: the window's thread goes back to its
// events at once, the commands wait, and what was asked for is written once the lock ends.
void TestFrmCallPoints::writesUnderALockLeaveTheWindowFree()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("SQLite's write lock");
    QFETCH(QString, how);
    QFETCH(QStringList, expected);
    seed({"0001|Bathroom 1", "0002|Bathroom 2"});
    openWindow();
    SqliteWriteLock lock;
    // Taken after the seeding and the load, so only the command under test has to wait for it.
    QVERIFY(lock.hold(m_db.folder() + "/data/quorvel.db"));

    LoopTicks ticks; // the window's thread

    auto *save = m_window->findChild<QPushButton *>("cmdSave");
    auto *add = m_window->findChild<QPushButton *>("cmdAdd");
    if (how == "save") {
        // Changes the name in the window's own collection without writing it. The write comes from
        // the Save that follows.
        m_window->callPoints().Items(0).setDisplayName("Sluice");
        QTest::mouseClick(save, Qt::LeftButton);
    } else if (how == "rename") {
        // A name set through the model is written at once, without Save.
        QVERIFY(m_window->model()->setData(m_window->model()->index(0, 0), "Sluice"));
    } else if (how.startsWith("add")) {
        queueInputs({"3"});
        QTest::mouseClick(add, Qt::LeftButton);
        if (how == "add and name") {
            // The editor is open while the add still waits for the lock: the name can be typed
            // before the row is stored.
            QLineEdit *editor = openEditor();
            QVERIFY(editor);
            editor->selectAll();
            QTest::keyClicks(editor, "Sluice");
            QTest::keyClick(editor, Qt::Key_Return);
            // The list takes the new name immediately, although neither the add nor the rename has
            // reached the table.
            QTRY_COMPARE(listed().last(), "0003|Sluice");
        }
    } else {
        // Four boxes and the overwrite question, as in the bulk add. Ctrl on the click below
        // chooses the run.
        queueInputs({"3", "2", "Bed", "3"});
        m_prompts.queueAnswer(Prompts::Answer::No);
        QTest::mouseClick(add, Qt::LeftButton, Qt::ControlModifier);
    }
    // Back from the click with the write still waiting for the lock.
    QVERIFY(m_window->isBusy());
    QCOMPARE(m_window->cursor().shape(), Qt::WaitCursor);
    QVERIFY(!save->isEnabled());
    QVERIFY(!add->isEnabled());
    // Counting starts while the write is already waiting. More than 100 further ticks show that
    // the window's thread goes on handling events.
    const int before = ticks.count();
    QTRY_VERIFY(ticks.count() > before + 100);
    QVERIFY(m_window->isBusy());
    // Read past the program: nothing is written while the other program holds the lock.
    QCOMPARE(m_db.toolQuery("SELECT COUNT(*) FROM CallPoints WHERE DisplayValue <> 'Bathroom 1' AND "
                            "DisplayValue <> 'Bathroom 2'"),
             "0");

    lock.release();
    QTRY_VERIFY(!m_window->isBusy());
    // The counting is over once the window is idle, and the checks that follow need no more ticks.
    ticks.stop();
    QVERIFY(save->isEnabled());
    QVERIFY(add->isEnabled());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    // No failure was shown: only the questions the command asked.
    for (const auto &shown : m_prompts.shown())
        QVERIFY2(shown.icon != Prompts::Icon::Critical, qPrintable(shown.text));
    // The tool prints one row per line, so splitting at the line breaks gives the form of the
    // expected list.
    QCOMPARE(m_db.toolQuery("SELECT Value || '|' || DisplayValue FROM CallPoints ORDER BY Value").split('\n'), expected);
    // The list knows its rows are stored: none is marked pending.
    for (int row = 0; row < m_window->model()->rowCount(); ++row)
        QVERIFY(!m_window->model()->index(row, 0).data(Qt::FontRole).value<QFont>().italic());
}

void TestFrmCallPoints::loadUnderALockLeavesTheWindowFree()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("SQLite's write lock");
    seed({"0001|Bathroom 1", "0002|Bathroom 2"});
    SqliteWriteLock lock;
    // The lock is held until the test ends: the load has to finish while it is in force, since
    // reading does not need the write lock.
    QVERIFY(lock.hold(m_db.folder() + "/data/quorvel.db"));
    LoopTicks ticks; // the window's thread

    m_window = std::make_unique<frmCallPoints>(m_prompts);
    m_window->Init(m_conn);
    QSignalSpy loaded(m_window.get(), &frmCallPoints::Loaded);
    m_window->Load();
    // Load() returns before the rows are there. Until they are, the window is busy and Add is
    // disabled.
    QVERIFY(m_window->isBusy());
    QVERIFY(!m_window->findChild<QPushButton *>("cmdAdd")->isEnabled());
    const int before = ticks.count();
    QTRY_COMPARE(loaded.size(), 1);
    // At least one tick between the start of the load and its end: the event loop ran in the
    // meantime.
    QVERIFY(ticks.count() > before);
    QVERIFY(loaded.first().first().toBool());
    QCOMPARE(listed(), (QStringList{"0001|Bathroom 1", "0002|Bathroom 2"}));
    QVERIFY(m_window->findChild<QPushButton *>("cmdAdd")->isEnabled());
}

// The window closes while its save waits for another program's lock: the save is
// still written once the lock ends.
void TestFrmCallPoints::closingDuringASaveKeepsIt()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("SQLite's write lock");
    seed({"0001|Bathroom 1"});
    openWindow();
    SqliteWriteLock lock;
    QVERIFY(lock.hold(m_db.folder() + "/data/quorvel.db"));
    // The new name exists only in the window until Save queues its write, which then has to wait
    // for the lock.
    m_window->callPoints().Items(0).setDisplayName("Sluice");
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdSave"), Qt::LeftButton);
    QVERIFY(m_window->isBusy());
    m_window->close();
    // The window is destroyed with its save still pending, so the waiting job must not depend on
    // the window any more.
    m_window.reset();
    QCOMPARE(m_db.toolQuery("SELECT DisplayValue FROM CallPoints"), "Bathroom 1");
    lock.release();
    // There is no window left to ask whether it is busy, so the table itself is polled until the
    // name arrives.
    QTRY_COMPARE(m_db.toolQuery("SELECT DisplayValue FROM CallPoints"), "Sluice");
    // Neither closing the window nor the late write brought up a question or a message.
    QVERIFY(m_prompts.shown().isEmpty());
}

// Supplies main() with the application object the widgets need. The moc file follows because the
// class is declared in this source file.
QTEST_MAIN(TestFrmCallPoints)
#include "tst_frmcallpoints.moc"
