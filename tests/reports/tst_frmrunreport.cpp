// The report window offscreen over a real database (the engine named by
// QUORVEL_TEST_ENGINE), with scripted prompts and a clock held still: its
// opening state, the report list and what each row shows, quick picks into
// the pickers, runs whose preview holds the report's header texts and rows,
// the message of a run that fails, a long report that leaves the station's
// connection alone, and executive mode's ways out.

#include "FakeClock.h"
#include "Faults.h"
#include "PgServer.h"
#include "ReportFixtures.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "reports/ReportDocument.h"
#include "reports/frmReportPreview.h"
#include "reports/frmRunReport.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

// Year and month are fixed at May 2024, the month in which the held clock stands, so tests name
// only a day and a time; seconds default to 0.
QDateTime may(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(h, m, s));
}

// Every text placed on the preview's laid-out pages.
QStringList pageTexts(const frmReportPreview &preview)
{
    // Texts are collected page by page, each placed item as one list entry, so a later contains()
    // compares whole items: "Room 1001" does not match a longer sentence that mentions it. The
    // plan has to be complete first, which is why callers wait for the layout or the finished
    // document before asking.
    QStringList texts;
    for (const PlanPage &page : preview.document().plan().pages) {
        for (const PlacedItem &item : page.items) {
            if (item.kind == PlacedItem::Kind::Text && !item.text.isEmpty())
                texts << item.text;
        }
    }
    return texts;
}

} // namespace

// QtTest runs initTestCase() once, then init() and cleanup() around each test function and each of
// its data rows. Every row therefore gets a fresh database with the same three calls, and usually
// builds its own window through open(). Only the database engine's process and the plain members
// carry over between rows, so a test that changes them relies on init() or open() to set them
// again.
class TestFrmRunReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void openingState();
    void openingPeriodByQuickPicks_data();
    void openingPeriodByQuickPicks();
    void reportRows_data();
    void reportRows();
    void dateVisibleHidesTimes();
    void choosingAQuickPick();
    void runOpensThePreview_data();
    void runOpensThePreview();
    void groupAfterSingleCallPoint();
    void responseTimesOptions();
    void failingRun_data();
    void failingRun();
    void longReportLeavesTheStationConnection();
    void runWaitsOffTheWindowThread();
    void reportsWithoutAnyGroup_data();
    void reportsWithoutAnyGroup();
    void waysOut_data();
    void waysOut();

private:
    void open(int mode = 0);
    // Run Report, then the wait for its job's answer (a preview or a message).
    void runReport();
    void chooseCombo(const char *name, const QString &text);
    // Looks a control up by object name at any depth below the window, so a renamed control shows
    // up here. A missing one ends the whole program through qFatal instead of returning null,
    // which lets tests use the result unchecked. It needs a window, so open() comes first.
    template <typename T> T *child(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1StringView(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }

    // Started once and kept for the whole run; init() makes a new database inside it for each row.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    // The time is Wednesday 15 May 2024, 14:37:20. Relative periods are worked out from it, so
    // "The Past 2 Hours" has to begin at 12:37:20 on whatever day the tests run.
    FakeClock m_clock{may(15, 14, 37, 20)};
    AppSettings m_settings;
    ScriptedPrompts m_prompts;
    // Declared last so that it is destroyed first, before the settings, prompts and clock handed
    // to its constructor.
    std::unique_ptr<frmRunReport> m_window;
};

void TestFrmRunReport::initTestCase()
{
    // A failure here makes QtTest skip all the test functions, and the message carries the
    // engine's own error text.
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

void TestFrmRunReport::init()
{
    // failingRun() stops the PostgreSQL server in one of its rows, so the next row may find it
    // down. server() is null when the engine has no server process.
    if (m_db.server() && !m_db.server()->isRunning())
        QVERIFY(m_db.server()->start());
    // Success is an empty error text; comparing with it prints the error when there is one.
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    // The second call point has no display name, which lets openingState() check that the list
    // falls back on its code.
    for (const auto &[number, name] : {std::pair{"0001", "Bathroom 1"}, {"0002", ""}, {"1001", "Room 1001"}})
        QVERIFY(m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES (?, ?)", {number, name}).ok());
    // The three calls carry the expected texts of most tests: 31 s prints as 0:31, 20 s as 0:20
    // and 125 s as 2:05. The first is an assist call (NA), the others are normal calls (NN). The
    // reports count 0001 and 0002 to West Wing and 1001 to East Wing, and all three starts lie
    // within 1 to 15 May, the opening period.
    addCall(*m_conn, "0001", "Bathroom 1", may(2, 10, 0), 31, "NA");
    addCall(*m_conn, "1001", "Room 1001", may(3, 11, 0), 20, "NN");
    addCall(*m_conn, "0002", "0002", may(4, 12, 0), 125, "NN");
    // Most tests demand that no prompt was shown, so messages from an earlier row must not linger.
    m_prompts.clear();
}

void TestFrmRunReport::cleanup()
{
    // Teardown goes from the outside in: the preview, then the window, then the connection the
    // window was given. A test skipped before open() has no window, hence the null check.
    if (m_window && m_window->lastPreview())
        delete m_window->lastPreview();
    m_window.reset();
    m_conn.reset();
}

// Calls the handler directly, so it runs whether or not the button is enabled; tests that care
// about the button click it instead. The job answers through the event loop, which the wait keeps
// turning for up to 60 seconds. A failed wait returns only from this helper, not from the test
// that called it.
void TestFrmRunReport::runReport()
{
    m_window->cmdRun_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->running(), 60000);
}

// Brings the window to the state a user meets: built, given its connection, loaded and on screen.
// Call it after any change to the database that the lists should show, since loading reads them.
void TestFrmRunReport::open(int mode)
{
    // Set before the window is built, because the window keeps the mode it started with; waysOut()
    // changes the setting later to prove that.
    m_settings.FunctionalityMode = mode;
    m_window = std::make_unique<frmRunReport>(m_settings, m_prompts, nullptr, &m_clock);
    m_window->Init(m_conn);
    // The spy has to exist before Load(), or a signal sent early would be missed and the wait
    // below would time out.
    QSignalSpy loaded(m_window.get(), &frmRunReport::Loaded);
    m_window->Load();
    QTRY_COMPARE(loaded.size(), 1);
    // Loaded carries a success flag and then a message, which becomes the failure text here.
    QVERIFY2(loaded.first().at(0).toBool(), qPrintable(loaded.first().at(1).toString()));
    QVERIFY(!m_window->loading());
    m_window->show();
    // The tests check isVisible(), measure geometry and click with the mouse, all of which need
    // the window shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFrmRunReport::chooseCombo(const char *name, const QString &text)
{
    // The text must match an entry exactly, case included; an unknown one fails with the text in
    // the message.
    auto *combo = child<QComboBox>(name);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user, so
    // it is emitted by hand to imitate one. It goes out even when the entry was already current.
    Q_EMIT combo->activated(index);
}

void TestFrmRunReport::openingState()
{
    open();
    QCOMPARE(m_window->windowTitle(), "Quorvel Reporting");
    QCOMPARE(m_window->ReportName(), "Call Point Activity by Groups");
    QCOMPARE(m_window->ReportKey(), "GroupCallPointActivity");
    QCOMPARE(child<QTreeWidget>("lvwItems")->currentIndex().row(), 0);
    QCOMPARE(child<QComboBox>("cboCallPointGroups")->currentText(), "West Wing");
    // The call point without a name is listed by its code.
    auto *points = child<QComboBox>("cboCallPoints");
    QStringList listed;
    for (int i = 0; i < points->count(); ++i)
        listed << points->itemText(i);
    QCOMPARE(listed, (QStringList{"Bathroom 1", "0002", "Room 1001"}));
    QCOMPARE(points->currentIndex(), 0);
    QCOMPARE(child<QComboBox>("cboDisplayCallCodes")->currentText(), "All Calls");
    QCOMPARE(child<QComboBox>("cboDateTimeQuickPick")->currentText(), "Current Month");
    // "Current Month" runs from the 1st to the clock's own day, not to the month's end: 01/May to
    // 15/May, from the first second of the first day to the last second of the last.
    QCOMPARE(child<QDateEdit>("dtDateFrom")->text(), "01/May/2024");
    QCOMPARE(child<QDateEdit>("dtDateTo")->text(), "15/May/2024");
    QCOMPARE(child<QTimeEdit>("dtTimeFrom")->text(), "00:00:00");
    QCOMPARE(child<QTimeEdit>("dtTimeTo")->text(), "23:59:59");
    QVERIFY(child<QPushButton>("cmdRun")->isDefault());
    QCOMPARE(child<QPushButton>("cmdRun")->text(), "&Run Report");
    QCOMPARE(child<QPushButton>("cmdClose")->text(), "&Close");
    // Outside executive mode there is no Setup menu.
    QVERIFY(!child<QMenuBar>("mnuBar")->isVisible());

    // The layout rules: the list left of the grey line, the parameters and
    // buttons right of it, Run left of Close at the bottom.
    const int line = child<QWidget>("lnList")->x();
    // At 15 twips to a pixel, 2940 / 15 = 196, and the heading line below sits at 900 / 15 = 60.
    QCOMPARE(line, 196); // 2940 twips
    QCOMPARE(child<QWidget>("lnList")->height(), child<QWidget>("picClient")->height());
    QVERIFY(child<QTreeWidget>("lvwItems")->geometry().right() < line);
    QCOMPARE(child<QWidget>("lnHeading")->y(), 60); // 900 twips
    // QRect::right() is left + width - 1, so a line reaching the client area's right edge ends at
    // width - 1.
    QCOMPARE(child<QWidget>("lnHeading")->geometry().right(), child<QWidget>("picClient")->width() - 1);
    QVERIFY(child<QLabel>("lblReportName")->y() > child<QLabel>("Label2")->geometry().bottom());
    int previous = 0;
    // The names stand in their order from top to bottom. Each control has to start strictly lower
    // than the one before it and to the right of the grey line, so two controls on the same row
    // would fail.
    for (const char *name : {"cboCallPointGroups", "cboCallPoints", "cboDisplayCallCodes", "dtDateFrom", "dtTimeFrom",
                             "cboDateTimeQuickPick", "cmdRun"}) {
        const QRect r = child<QWidget>(name)->geometry();
        QVERIFY2(r.left() > line && r.top() > previous, name);
        previous = r.top();
    }
    QVERIFY(child<QPushButton>("cmdRun")->x() < child<QPushButton>("cmdClose")->x());
    QCOMPARE(child<QPushButton>("cmdRun")->y(), child<QPushButton>("cmdClose")->y());

    // Pictures are saved only when the variable names a folder; an ordinary run writes none, and
    // no check depends on them.
    const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
    if (!shots.isEmpty())
        m_window->grab().save(QDir(shots).filePath("a-runreport.png"));
}

void TestFrmRunReport::openingPeriodByQuickPicks_data()
{
    QTest::addColumn<QString>("enabled"); // the one quick pick left enabled, or none
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("pickers"); // date from, date to, time from, time to
    QTest::addRow("none enabled: this month to the end of today")
        << "" << "" << QStringList{"01/May/2024", "15/May/2024", "00:00:00", "23:59:59"};
    // 15 May less 5 days is the 10th. A pick counted in days starts at midnight, so the clock's
    // 14:37:20 does not appear.
    QTest::addRow("the past 5 days") << "The Past 5 Days" << "The Past 5 Days"
                                     << QStringList{"10/May/2024", "15/May/2024", "00:00:00", "23:59:59"};
    // A pick counted in hours keeps the clock's time: 14:37:20 less 2 hours is 12:37:20. The end
    // is still the last second of today, not the present moment.
    QTest::addRow("the past 2 hours") << "The Past 2 Hours" << "The Past 2 Hours"
                                      << QStringList{"15/May/2024", "15/May/2024", "12:37:20", "23:59:59"};
}

void TestFrmRunReport::openingPeriodByQuickPicks()
{
    QFETCH(QString, enabled);
    QFETCH(QString, shown);
    QFETCH(QStringList, pickers);
    // One statement switches the named quick pick on and every other one off. It runs before
    // open() because the window fills its list while loading.
    QVERIFY(m_conn->runText("UPDATE QuickPicks SET QuickPickEnabled = CASE WHEN QuickPickDescription = ? THEN 1 "
                            "ELSE 0 END",
                            {enabled})
                .ok());
    open();
    auto *picks = child<QComboBox>("cboDateTimeQuickPick");
    QCOMPARE(picks->currentText(), shown);
    // Disabled picks are left out of the list altogether, so it holds one entry or none.
    QCOMPARE(picks->count(), enabled.isEmpty() ? 0 : 1);
    QCOMPARE((QStringList{child<QDateEdit>("dtDateFrom")->text(), child<QDateEdit>("dtDateTo")->text(),
                          child<QTimeEdit>("dtTimeFrom")->text(), child<QTimeEdit>("dtTimeTo")->text()}),
             pickers);
}

void TestFrmRunReport::reportRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    // Shown: dates (and times), call points, groups, call types, quick picks; then Run enabled.
    QTest::addColumn<QString>("shown");
    // The five places stand for dates, call points, groups, call types and quick picks, with a
    // dash for hidden; after the space comes Run. "D-GTQ R" is thus everything but the single call
    // point, with Run enabled. The list's text and the report's name are separate columns because
    // they can differ, as "by Group" and "by Groups" do here.
    QTest::addRow("group activity") << 0 << "Call Point Activity by Group" << "Call Point Activity by Groups"
                                    << "GroupCallPointActivity" << "D-GTQ R";
    QTest::addRow("all activity") << 1 << "All Call Points Activity" << "All Call Points Activity"
                                  << "AllCallPointsActivity" << "D--TQ R";
    QTest::addRow("single activity") << 2 << "Call Point Activity" << "Call Point Activity" << "CallPointActivity"
                                     << "DP-TQ R";
    // A separator is a row of the list like any other and can be chosen, but it has no name or
    // key, hides every parameter and disables Run.
    QTest::addRow("separator 1") << 3 << "" << "" << "" << "----- -";
    QTest::addRow("statistics") << 4 << "Call Point Statistics" << "Call Point Statistics" << "CallPointStatistics"
                                << "D-GTQ R";
    QTest::addRow("daily statistics") << 5 << "Call Point Statistics by Day" << "Call Point Statistics by Day"
                                      << "CallPointStatisticsDaily" << "D-GTQ R";
    QTest::addRow("separator 2") << 6 << "" << "" << "" << "----- -";
    QTest::addRow("listing") << 7 << "Call Point Listing" << "Call Point List" << "CallPointList" << "----- R";
    QTest::addRow("separator 3") << 8 << "" << "" << "" << "----- -";
    QTest::addRow("application activity") << 9 << "Application Activity" << "Application Activity" << "AppActivity"
                                          << "D---Q R";
    QTest::addRow("separator 4") << 10 << "" << "" << "" << "----- -";
    QTest::addRow("response times") << 11 << "Response Times" << "Response Times" << "ResponseTimes" << "D-GTQ R";
}

void TestFrmRunReport::reportRows()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, shown);
    open();
    auto *list = child<QTreeWidget>("lvwItems");
    // Eight reports and four separators, at rows 3, 6, 8 and 10. Row numbers in the other tests
    // count the separators too, so adding a row shifts them.
    QCOMPARE(list->topLevelItemCount(), 12);
    QCOMPARE(list->topLevelItem(row)->text(0), text);
    // Each row is chosen after a separator, which disabled Run, and after the
    // group row the window opened on, which showed every period parameter.
    m_window->chooseReport(3);
    QVERIFY(!child<QPushButton>("cmdRun")->isEnabled());
    m_window->chooseReport(0);
    // The row is picked through the list itself rather than chooseReport(), which covers the link
    // from the list's selection to the window as well.
    list->setCurrentItem(list->topLevelItem(row));
    QCOMPARE(m_window->ReportName(), name);
    QCOMPARE(child<QLabel>("lblReportName")->text(), name);
    QCOMPARE(m_window->ReportKey(), key);
    // Builds the same string as the expected column, place by place, so a mismatch prints both and
    // shows which parameter is wrong. The order of the additions below must stay that of the
    // column: row 2 gives "DP-TQ R".
    const auto mark = [](bool on, char c) { return on ? QChar::fromLatin1(c) : QChar(u'-'); };
    QString actual;
    actual += mark(m_window->DateVisible(), 'D');
    actual += mark(m_window->DisplayCallPoints(), 'P');
    actual += mark(m_window->displayCallGroups(), 'G');
    actual += mark(m_window->DisplayCallCodes(), 'T');
    actual += mark(m_window->DisplayQuickPicks(), 'Q');
    actual += u' ';
    actual += mark(child<QPushButton>("cmdRun")->isEnabled(), 'R');
    QCOMPARE(actual, shown);
    // The controls themselves follow, labels with them; the times go with the dates.
    QCOMPARE(m_window->TimeVisible(), m_window->DateVisible());
    QCOMPARE(child<QTimeEdit>("dtTimeTo")->isVisible(), m_window->DateVisible());
    QCOMPARE(child<QLabel>("lblDateTo")->isVisible(), m_window->DateVisible());
    QCOMPARE(child<QLabel>("lblCallPointGroups")->isVisible(), m_window->displayCallGroups());
    QCOMPARE(child<QComboBox>("cboCallPoints")->isVisible(), m_window->DisplayCallPoints());
    QCOMPARE(child<QLabel>("lblDateTimeQuickPick")->isVisible(), m_window->DisplayQuickPicks());
    // Only the response times take the long waits' thresholds, and "All Call Points" for a group.
    QCOMPARE(m_window->DisplayLongWaits(), key == "ResponseTimes");
    QCOMPARE(child<QSpinBox>("spnLongAssist")->isVisible(), key == "ResponseTimes");
    QCOMPARE(child<QLabel>("lblLongNormal")->isVisible(), key == "ResponseTimes");
    // findText() gives -1 for a missing entry, so this checks both that the entry is there for the
    // response times and that it is gone for every other row.
    QCOMPARE(child<QComboBox>("cboCallPointGroups")->findText("All Call Points") >= 0, key == "ResponseTimes");
}

// The two switches are not symmetrical: hiding the dates hides the times with them, but showing
// the dates again leaves the times hidden. Code that wants both back has to show the times itself.
void TestFrmRunReport::dateVisibleHidesTimes()
{
    open();
    QVERIFY(m_window->TimeVisible());
    m_window->setDateVisible(false);
    QVERIFY(!m_window->DateVisible());
    QVERIFY(!m_window->TimeVisible());
    m_window->setDateVisible(true);
    QVERIFY(m_window->DateVisible());
    QVERIFY(!m_window->TimeVisible());
}

void TestFrmRunReport::choosingAQuickPick()
{
    open();
    // 15 May less 7 days is the 8th.
    chooseCombo("cboDateTimeQuickPick", "The Past 7 Days");
    QCOMPARE(child<QDateEdit>("dtDateFrom")->text(), "08/May/2024");
    QCOMPARE(child<QDateEdit>("dtDateTo")->text(), "15/May/2024");
    // 14:37:20 less 6 hours is 08:37:20 on the same day, so the start date also has to move from
    // the 8th back to the 15th.
    chooseCombo("cboDateTimeQuickPick", "The Past 6 Hours");
    QCOMPARE(child<QDateEdit>("dtDateFrom")->text(), "15/May/2024");
    QCOMPARE(child<QTimeEdit>("dtTimeFrom")->text(), "08:37:20");
    QCOMPARE(child<QTimeEdit>("dtTimeTo")->text(), "23:59:59");

    // The pickers stay editable, and editing them leaves the quick pick as chosen.
    auto *from = child<QDateEdit>("dtDateFrom");
    from->setFocus();
    // The Down key steps the section that is selected; with the day selected it takes one day off,
    // from the 15th to the 14th.
    from->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(from, Qt::Key_Down);
    QCOMPARE(from->text(), "14/May/2024");
    QCOMPARE(child<QComboBox>("cboDateTimeQuickPick")->currentText(), "The Past 6 Hours");
    // The run reads the pickers as they stand, not the quick pick.
    m_window->chooseReport(9);
    runReport();
    QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    // The start joins the edited date to the time the quick pick had set: 14 May at 08:37:20. Had
    // the quick pick been applied again for the run, this would read 15 May.
    QCOMPARE(m_window->lastRequest().datesLine(),
             "Reporting Dates: 14/May/2024 08:37:20 to 15/May/2024 23:59:59 (Inclusive)");
}

void TestFrmRunReport::runOpensThePreview_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("callPoint");
    QTest::addColumn<QString>("callType");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The opening period, which none of these rows changes; its exact wording is part of what is
    // tested.
    const QString dates = "Reporting Dates: 01/May/2024 00:00:00 to 15/May/2024 23:59:59 (Inclusive)";
    // An empty group, call point or call type means that the row leaves that list alone, usually
    // because its report does not show it.
    QTest::addRow("group activity") << 0 << "East Wing" << "" << "All Calls"
                                    << QStringList{dates, "Reporting on Call Point Group: East Wing", "Room 1001"}
                                    << QStringList{"Bathroom 1"};
    // Normal calls are those of 1001 and 0002; Bathroom 1 has only the assist call and must drop
    // out. The unnamed call point is printed by its code.
    QTest::addRow("all activity, normal calls")
        << 1 << "" << "" << "Normal Calls Only"
        << QStringList{dates, "The generated report is showing all call points and displaying Normal Calls Only",
                       "Room 1001", "0002"}
        << QStringList{"Bathroom 1"};
    QTest::addRow("one call point, assist calls")
        << 2 << "" << "Bathroom 1" << "Assist Calls Only"
        << QStringList{dates, "The generated report is showing Bathroom 1 and displaying Assist Calls Only",
                       "Bathroom 1", "Assist"}
        << QStringList{"Room 1001"};
    // West Wing's two calls lasted 31 s and 125 s, hence 0:31 and 2:05.
    QTest::addRow("statistics of a group") << 4 << "West Wing" << "" << "All Calls"
                                           << QStringList{dates, "The generated report is showing All Calls",
                                                          "Bathroom 1", "0:31", "2:05"}
                                           << QStringList{"Room 1001"};
    // The 125 s call is a normal one, so with assist calls only its 2:05 must not appear.
    QTest::addRow("daily statistics") << 5 << "West Wing" << "" << "Assist Calls Only"
                                      << QStringList{dates, "The generated report is showing Assist Calls Only"}
                                      << QStringList{"2:05"};
    // The listing has no period, so the line of dates must be missing.
    QTest::addRow("listing") << 7 << "" << "" << "" << QStringList{"Call Point Listing", "Bathroom 1", "Room 1001"}
                             << QStringList{dates};
    QTest::addRow("application activity") << 9 << "" << "" << "" << QStringList{dates} << QStringList{"Room 1001"};
    QTest::addRow("response times of all call points")
        << 11 << "All Call Points" << "" << "All Calls"
        << QStringList{dates, "Call points: All Call Points - showing All Calls", "Bathroom 1", "Room 1001", "2:05"}
        << QStringList{};
    // East Wing has the single 20 s call, printed as 0:20.
    QTest::addRow("response times of a group") << 11 << "East Wing" << "" << "Normal Calls Only"
                                               << QStringList{"Call points: East Wing - showing Normal Calls Only",
                                                              "Room 1001", "0:20"}
                                               << QStringList{"Bathroom 1", "2:05"};
}

void TestFrmRunReport::runOpensThePreview()
{
    QFETCH(int, row);
    QFETCH(QString, group);
    QFETCH(QString, callPoint);
    QFETCH(QString, callType);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    open();
    // The report comes first because it decides what the lists hold: "All Call Points" can be
    // found among the groups only once the response times are chosen.
    m_window->chooseReport(row);
    if (!group.isEmpty())
        chooseCombo("cboCallPointGroups", group);
    if (!callPoint.isEmpty())
        chooseCombo("cboCallPoints", callPoint);
    if (!callType.isEmpty())
        chooseCombo("cboDisplayCallCodes", callType);
    // A real click, unlike runReport(), so this also covers the button's connection to its handler
    // and its being enabled.
    QTest::mouseClick(child<QPushButton>("cmdRun"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->running(), 60000);
    QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    frmReportPreview *preview = m_window->lastPreview();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    // The run's end opens the preview, but its pages may still be in the making; reading the texts
    // before the layout is done could miss some.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->layingOut(), 60000);
    const QStringList texts = pageTexts(*preview);
    for (const QString &text : present)
        QVERIFY2(texts.contains(text), qPrintable(text + " not in: " + texts.join(" | ")));
    for (const QString &text : absent)
        QVERIFY2(!texts.contains(text), qPrintable(text + " in: " + texts.join(" | ")));
    // The window stays, ready for the next run.
    QVERIFY(m_window->isVisible());

    const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
    // Only the first row saves a picture, as all rows would write to the same file name.
    if (!shots.isEmpty() && row == 0) {
        preview->fitToWidth();
        preview->grab().save(QDir(shots).filePath("a-run-preview.png"));
    }
}

void TestFrmRunReport::groupAfterSingleCallPoint()
{
    // A group that starts at 0 after a single call point: the group is reported, not the call point.
    open();
    m_window->chooseReport(2);
    // The entry's text is also its code here, since this call point has no name.
    chooseCombo("cboCallPoints", "0002");
    runReport();
    QCOMPARE(m_window->lastRequest().callPointCode, "0002");
    // The first preview is removed so that lastPreview() below can only mean the second run's.
    delete m_window->lastPreview();
    m_window->chooseReport(0);
    chooseCombo("cboCallPointGroups", "West Wing");
    runReport();
    QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    // The code of the earlier run must not survive into a report on a group, where it would narrow
    // the result to one call point.
    QCOMPARE(m_window->lastRequest().callPointCode, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->lastPreview()->layingOut(), 60000);
    const QStringList texts = pageTexts(*m_window->lastPreview());
    QVERIFY(texts.contains("Bathroom 1"));
    QVERIFY(texts.contains("0002"));
    QVERIFY(!texts.contains("Room 1001"));
}

void TestFrmRunReport::responseTimesOptions()
{
    open();
    auto *groups = child<QComboBox>("cboCallPointGroups");
    m_window->chooseReport(4);
    chooseCombo("cboCallPointGroups", "East Wing");
    // "All Call Points" comes first while the response times are chosen; the group chosen stays.
    m_window->chooseReport(11);
    QCOMPARE(groups->itemText(0), "All Call Points");
    // The extra entry at the top moves every group down by one, and leaving the report moves them
    // back. Comparing texts shows that the selection stays with the group and not with its
    // position.
    QCOMPARE(groups->currentText(), "East Wing");
    m_window->chooseReport(4);
    QCOMPARE(groups->findText("All Call Points"), -1);
    QCOMPARE(groups->currentText(), "East Wing");

    // The thresholds, in minutes, go into the request as seconds.
    m_window->chooseReport(11);
    // The opening thresholds are 5 minutes for normal calls and 2 for assist calls.
    QCOMPARE(child<QSpinBox>("spnLongNormal")->value(), 5);
    QCOMPARE(child<QSpinBox>("spnLongAssist")->value(), 2);
    const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
    if (!shots.isEmpty())
        m_window->grab().save(QDir(shots).filePath("a-runreport-responsetimes.png"));
    // 0 is an accepted threshold and makes every normal call long. 1 minute becomes 60 seconds,
    // more than the assist call's 31, so that call stays off the list.
    child<QSpinBox>("spnLongNormal")->setValue(0);
    child<QSpinBox>("spnLongAssist")->setValue(1);
    chooseCombo("cboCallPointGroups", "All Call Points");
    runReport();
    QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    QCOMPARE(m_window->lastRequest().longNormalSeconds, 0);
    QCOMPARE(m_window->lastRequest().longAssistSeconds, 60);
    // "All Call Points" travels in the request as a groupEnd of 0.
    QCOMPARE(m_window->lastRequest().groupEnd, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->lastPreview()->layingOut(), 60000);
    const QStringList texts = pageTexts(*m_window->lastPreview());
    // The thresholds are printed as minutes and seconds, so 0 and 60 seconds read 0:00 and 1:00.
    QVERIFY2(texts.contains("Long waits: normal calls of 0:00 or longer, assist calls of 1:00 or longer."),
             qPrintable(texts.join(" | ")));
    // Every normal call is a long wait; the assist call of 0:31 is not.
    QVERIFY(texts.contains("Long waits, oldest first"));
    // The list of long waits writes the month as a number, unlike the line of dates, so these
    // texts can come only from its entries.
    QVERIFY(texts.contains("03/05/2024 11:00:00"));
    QVERIFY(!texts.contains("02/05/2024 10:00:00"));
}

void TestFrmRunReport::failingRun_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addRow("the calls table is gone") << "drop";
    QTest::addRow("the database is gone") << "gone";
}

void TestFrmRunReport::failingRun()
{
    QFETCH(QString, fault);
    // The window opens before the damage is done: its lists load normally, and the fault strikes
    // only the run.
    open();
    m_window->chooseReport(4);
    if (fault == "drop") {
        // A second connection does the damage, leaving the window's own as it was.
        auto other = m_db.connect(true);
        QVERIFY(other->runText("DROP TABLE CallTransactions").ok());
    } else if (m_db.engine() == Engine::PostgreSql) {
        // The server stays down after this test; init() starts it again for the next one.
        QVERIFY(m_db.server()->stop(true));
    } else {
        // The file is no database any more; the connection must open it again.
        m_conn->close();
        const QString file = m_db.folder() + "/data/quorvel.db";
        // The write-ahead log and its index go too, or SQLite could take them into account when it
        // opens the file.
        QFile::remove(file + "-wal");
        QFile::remove(file + "-shm");
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A file of 8192 equal letters lacks the header SQLite looks for, so the open or the first
        // read reports that it is not a database.
        garbage.write(QByteArray(8192, 'x'));
    }
    runReport();
    // One failure gives one message, even though several steps of the run could have noticed it.
    QCOMPARE(m_prompts.shown().size(), 1);
    const auto shown = m_prompts.shown().first();
    QVERIFY2(shown.text.endsWith(" in cmdRun_Click()"), qPrintable(shown.text));
    // The message is the cause followed by the handler's name. Requiring more than five further
    // characters makes sure that a cause is really given.
    QVERIFY2(shown.text.size() > QString(" in cmdRun_Click()").size() + 5, qPrintable(shown.text));
    QCOMPARE(shown.title, QString()); // the program's title
    QCOMPARE(shown.icon, Prompts::Icon::Critical);
    // A failed run leaves no preview behind, and the window stays open with the same report
    // chosen, ready for another try.
    QVERIFY(!m_window->lastPreview());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->ReportKey(), "CallPointStatistics");
}

void TestFrmRunReport::longReportLeavesTheStationConnection()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("SQLite's statement limit is a wait for another writer's lock, which a report's reads never meet");
    // Many calls of a West Wing point in the period: the statistics read them all.
    constexpr int kCalls = 150000;
    // The starts are spread over the seconds of 6 May by x % 86400, so with 150000 rows each
    // second gets one or two calls, each 30 s long. They belong to call point 0001, which puts
    // them in West Wing and inside the opening period.
    QVERIFY(m_db.server()->psql(
        "INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, CallEnd, CallCode, CallType, CallClosed) "
        "SELECT '0001', 'Bathroom 1', TIMESTAMP '2024-05-06 00:00:00' + make_interval(secs => x % 86400), "
        "TIMESTAMP '2024-05-06 00:00:00' + make_interval(secs => x % 86400 + 30), 'NN', '', 1 "
        "FROM generate_series(1, " + QString::number(kCalls) + ") AS x",
        nullptr, "quorvel"));
    // Refreshes the planner's statistics after the bulk insert, so the report's query is not
    // planned for a table of three rows.
    QVERIFY(m_db.server()->psql("ANALYZE CallTransactions", nullptr, "quorvel"));
    // The 3 are the calls that init() added.
    QCOMPARE(m_db.toolQuery("SELECT COUNT(*) FROM CallTransactions").trimmed(), QString::number(kCalls + 3));
    // The station's connection, which the window's lists read, with a limit far below the
    // statistics' run time: a report on it would be cancelled and close it.
    m_conn->close();
    m_conn->setStatementTimeout(100);
    QVERIFY2(m_conn->open(), qPrintable(m_conn->lastError()));

    // Loading has to succeed under the short limit as well, since the lists are read over this
    // connection.
    open();
    m_window->chooseReport(4);
    chooseCombo("cboCallPointGroups", "West Wing");
    QTest::mouseClick(child<QPushButton>("cmdRun"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->running(), 60000);
    QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    frmReportPreview *preview = m_window->lastPreview();
    QVERIFY(preview);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->layingOut(), 60000);
    const QStringList texts = pageTexts(*preview);
    QVERIFY2(texts.contains("Bathroom 1"), qPrintable(texts.join(" | ")));
    // The station's connection is still open and answers.
    QVERIFY(m_conn->isOpen());
    QVERIFY(m_conn->runText("SELECT COUNT(*) FROM CallPoints").ok());
}

void TestFrmRunReport::runWaitsOffTheWindowThread()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("A SQLite reader is never held by another process's writer");
    // Another session holds the calls table against readers for a few seconds: a report
    // read on the window's thread would hold the window (and the serial line) that long.
    PgTableLock lock;
    QVERIFY(lock.hold(m_db, "CallTransactions"));
    // The release is a timer event, so the table is freed only while events are processed and no
    // sooner than 4 seconds from here. Opening the window and clicking Run have to fit into that
    // time for the checks on the held table to mean anything.
    QTimer::singleShot(4000, this, [&lock] { lock.release(); });

    open();
    m_window->chooseReport(4);
    chooseCombo("cboCallPointGroups", "West Wing");
    QTest::mouseClick(child<QPushButton>("cmdRun"), Qt::LeftButton);
    // Back on the window's thread while the table is still held: the run waits elsewhere.
    QVERIFY(lock.held());
    // While a run is under way the button is disabled and no preview exists yet.
    QVERIFY(m_window->running());
    QVERIFY(!child<QPushButton>("cmdRun")->isEnabled());
    QVERIFY(!m_window->lastPreview());
    // A second Run meanwhile starts nothing.
    m_window->cmdRun_Click();

    QTRY_VERIFY_WITH_TIMEOUT(!m_window->running(), 60000);
    // The run could not end before the table was released, since it has to read it.
    QVERIFY(!lock.held());
    QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    QVERIFY(m_window->lastPreview());
    // By the time running() turns false the document itself is finished, so its texts are read
    // here without a further wait.
    QVERIFY(m_window->lastPreview()->document().finished());
    QVERIFY(pageTexts(*m_window->lastPreview()).contains("Bathroom 1"));
    QVERIFY(child<QPushButton>("cmdRun")->isEnabled());
    // Previews are children of the window, so counting them shows that the second click neither
    // started a run at once nor queued one for later.
    QCOMPARE(m_window->findChildren<frmReportPreview *>().size(), 1);
}

void TestFrmRunReport::reportsWithoutAnyGroup_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("runs");
    // With no groups left, a report on a group has nothing to choose and must fail; the reports
    // that take a call point, or none, are not affected.
    QTest::addRow("group activity fails") << 0 << false;
    QTest::addRow("statistics fail") << 4 << false;
    QTest::addRow("all activity runs") << 1 << true;
    QTest::addRow("single activity runs") << 2 << true;
    QTest::addRow("listing runs") << 7 << true;
    QTest::addRow("application activity runs") << 9 << true;
}

void TestFrmRunReport::reportsWithoutAnyGroup()
{
    QFETCH(int, row);
    QFETCH(bool, runs);
    // Done before open(), so the window loads an empty list of groups, which by itself is no
    // error.
    QVERIFY(m_conn->runText("DELETE FROM CallPointGroups").ok());
    open();
    QCOMPARE(child<QComboBox>("cboCallPointGroups")->count(), 0);
    m_window->chooseReport(row);
    runReport();
    // A preview has to exist exactly when the report is expected to run.
    QCOMPARE(m_window->lastPreview() != nullptr, runs);
    if (runs)
        QVERIFY2(m_prompts.shown().isEmpty(), qPrintable(m_prompts.texts().join('\n')));
    else
        QCOMPARE(m_prompts.texts(), QStringList{"No call point group is chosen in cmdRun_Click()"});
}

void TestFrmRunReport::waysOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("exit"); // "none", "at once", "in order"
    QTest::addColumn<int>("modeSince"); // the mode the settings were changed to after loading
    QTest::addRow("full mode, Close") << 0 << "button" << "none" << 0;
    QTest::addRow("full mode, Esc") << 0 << "escape" << "none" << 0;
    QTest::addRow("full mode, title-bar box") << 0 << "box" << "none" << 0;
    // Close and Esc ask for an exit at once, while the title-bar box asks for one in order; the
    // signal's flag tells them apart.
    QTest::addRow("executive, Close") << 2 << "button" << "at once" << 2;
    QTest::addRow("executive, Esc") << 2 << "escape" << "at once" << 2;
    QTest::addRow("executive, title-bar box") << 2 << "box" << "in order" << 2;
    // The new mode applies from the next start; until then this is the only window.
    QTest::addRow("executive, full mode chosen since, Close") << 2 << "button" << "at once" << 0;
    QTest::addRow("executive, full mode chosen since, box") << 2 << "box" << "in order" << 0;
}

void TestFrmRunReport::waysOut()
{
    QFETCH(int, mode);
    QFETCH(QString, how);
    QFETCH(QString, exit);
    QFETCH(int, modeSince);
    open(mode);
    // The Setup menu belongs to executive mode.
    auto *bar = child<QMenuBar>("mnuBar");
    QCOMPARE(bar->isVisible(), mode == 2);
    // Both spies are in place before anything is triggered, so the counts below cover the whole
    // way out.
    QSignalSpy exits(m_window.get(), &frmRunReport::exitRequested);
    QSignalSpy settings(m_window.get(), &frmRunReport::settingsRequested);
    if (mode == 2) {
        auto *entry = child<QAction>("mnuSetupSettings");
        QCOMPARE(entry->text(), "Settings...");
        QCOMPARE(child<QMenu>("mnuSetup")->title(), "Setup");
        // The menu entry only sends a request; opening the settings is left to whoever listens.
        entry->trigger();
        QCOMPARE(settings.size(), 1);
        const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
        if (!shots.isEmpty() && how == "button") {
            auto *menu = child<QMenu>("mnuSetup");
            menu->popup(m_window->mapToGlobal(QPoint(0, bar->height())));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            // The open menu is a window of its own and is missing from the window's picture, so it
            // is painted in at the place where it popped up.
            QImage shot = m_window->grab().toImage();
            QPainter painter(&shot);
            painter.drawPixmap(QPoint(0, bar->height()), menu->grab());
            // The painter has to let go of the image before it is saved.
            painter.end();
            shot.save(QDir(shots).filePath("a-runreport-executive.png"));
            menu->hide();
        }
    }

    // Changed after loading, so that the last two rows can show that the way out follows the mode
    // the window started in: with 2 at the start and 0 now, it still asks for an exit.
    m_settings.FunctionalityMode = modeSince;
    if (how == "button")
        QTest::mouseClick(child<QPushButton>("cmdClose"), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(child<QPushButton>("cmdRun"), Qt::Key_Escape);
    else
        m_window->close();

    // In full mode this is one window among others: closing it just hides it and asks for nothing.
    if (exit == "none") {
        QCOMPARE(exits.size(), 0);
        QVERIFY(!m_window->isVisible());
    } else {
        // A second close on the way out (the owner closing every window) asks nothing more.
        m_window->close();
        // Still one request after two closes, so the owner may close all windows in answer without
        // being asked again.
        QCOMPARE(exits.size(), 1);
        // The flag is true for "at once" and false for "in order".
        QCOMPARE(exits.first().first().toBool(), exit == "at once");
    }
}

// Supplies main() with an application object and the QtTest runner. The generated file included
// after it is needed because the class with Q_OBJECT is declared in a source file, not in a
// header.
QTEST_MAIN(TestFrmRunReport)
#include "tst_frmrunreport.moc"
