// The reminder and escalation schedule over a real board model, driven by a
// clock that moves only when the test moves it.

#include "station/BoardModel.h"
#include "station/ReminderSchedule.h"

#include <QTest>

// Each case is a short script of steps that is replayed against a board model and a schedule, and
// the events that come out are compared as text. A table row names its settings as "name=value"
// pairs over the defaults, the steps and the events expected; settingsFrom() turns the first into
// ReminderSettings and run() does the replay. Model and schedule get the same settings and the
// same simulated second, the model as a date and time, the schedule as milliseconds from the
// start. In each second the model is ticked before the schedule reads its rows.
class TestReminderSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void schedule_data();
    void schedule();
    void offGivesNothing();
};

namespace {

const QDateTime kStart(QDate(2026, 12, 14), QTime(8, 0, 0));

// "assistReminder=5,normalOverdue=0" over the defaults.
ReminderSettings settingsFrom(const QString &text)
{
    // Starts from the defaults, so an empty text changes nothing; the table below points into this
    // local, and the writes go straight to what is returned.
    ReminderSettings s;
    const QHash<QString, qint32 *> fields{
        {"assistReminder", &s.assistReminder}, {"normalReminder", &s.normalReminder},
        {"assistOverdue", &s.assistOverdue},   {"normalOverdue", &s.normalOverdue},
        {"assistEscalate", &s.assistEscalate}, {"normalEscalate", &s.normalEscalate},
        {"silenceMinutes", &s.silenceMinutes},
    };
    for (const QString &pair : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split('=');
        // An unknown name finds a null pointer and ends the run through qFatal, so a misspelt
        // setting can't pass as a default.
        if (qint32 *field = fields.value(parts.value(0)); field && parts.size() == 2)
            *field = parts[1].toInt();
        else
            qFatal("bad setting %s", qPrintable(pair));
    }
    return s;
}

// Runs the steps, one second at a time:
//   "call NA0001"  a record arrives now (not stored: its age runs by the clock)
//   "clear 0001"   its clear arrives now
//   "sound"        an arrival's sound was played now
//   "silence"      the user silences the reminders of the calls open now
//   "until 25"     ticks every second up to second 25
// Each event as "second:kind point[ sound]".
QStringList run(const ReminderSettings &settings, const QStringList &steps)
{
    BoardModel model;
    model.setReminderSettings(settings);
    ReminderSchedule schedule;
    schedule.setSettings(settings);
    // Everything that has arrived, clears included: each rebuild hands over the whole list, and
    // nothing is taken out of it.
    QList<CallIntake::PendingRecord> records;
    QStringList events;
    int second = 0;
    const auto rebuild = [&] {
        BoardSource source;
        source.pending = records;
        model.rebuild(source, 0, kStart.addSecs(second));
    };
    const auto tick = [&] {
        // Brings the rows up to this second first, since the schedule is given those rows to
        // judge.
        model.tick(0, kStart.addSecs(second));
        for (const ReminderSchedule::Event &e : schedule.tick(model.rows(), second * 1000LL)) {
            const char *kind = e.kind == ReminderSchedule::Event::Kind::Reminder  ? "reminder"
                               : e.kind == ReminderSchedule::Event::Kind::Overdue ? "overdue"
                                                                                  : "escalated";
            QString line = QStringLiteral("%1:%2 %3").arg(second).arg(kind, e.row.pointCode);
            // Overdue and escalated events are expected without a sound, so their line ends at the
            // point: "50:overdue 0001".
            if (!e.sound.isEmpty())
                line += ' ' + e.sound;
            events << line;
        }
        schedule.silenceEnded(second * 1000LL);
    };
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        if (words[0] == "call") {
            // "NA0001" splits into the code "NA" and the point "0001".
            records.append({words[1].left(2), words[1].mid(2), kStart.addSecs(second)});
            rebuild();
        } else if (words[0] == "clear") {
            // A clear is one more record, with code "NC"; the earlier call stays in the list and
            // the model has to match the two.
            records.append({"NC", words[1], kStart.addSecs(second)});
            rebuild();
        } else if (words[0] == "sound") {
            schedule.soundPlayed(second * 1000LL);
        } else if (words[0] == "silence") {
            if (!schedule.silence(model.rows(), second * 1000LL))
                events << QStringLiteral("%1:nothing to silence").arg(second);
        } else if (words[0] == "until") {
            // Steps forward before ticking: second 0 is never ticked, the last second is, and a
            // step after "until 12" acts at 12 once that second's events are out.
            while (second < words[1].toInt()) {
                ++second;
                tick();
            }
        }
    }
    return events;
}

} // namespace

void TestReminderSchedule::schedule_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");

    const QString assist = "alarm-clock-elapsed";
    const QString normal = "bell";
    QTest::addRow("an assist call: every 10 s from 10 s on")
        << "" << QStringList{"call NA0001", "until 31"}
        << QStringList{"10:reminder 0001 " + assist, "20:reminder 0001 " + assist, "30:reminder 0001 " + assist};
    // The sound at 5 restarts the interval, giving 15 and 25 instead of 10 and 20; of two assist
    // calls the older is named.
    QTest::addRow("the arrival's sound counts as the last sound")
        << "" << QStringList{"call NA0001", "until 5", "call NA0002", "sound", "until 26"}
        << QStringList{"15:reminder 0001 " + assist, "25:reminder 0001 " + assist};
    // At 10 the assist call is only 8 s old, so the normal one is named; from 20 on the assist
    // call goes first although it came later.
    QTest::addRow("several open calls: one reminder per interval, the most urgent's sound")
        << "normalReminder=10"
        << QStringList{"call NN0001", "until 2", "call NA0002", "until 4", "call NN0003", "until 30"}
        << QStringList{"10:reminder 0001 " + normal, "20:reminder 0002 " + assist, "30:reminder 0002 " + assist};
    QTest::addRow("a cleared call is reminded no more")
        << "" << QStringList{"call NA0001", "until 12", "clear 0001", "until 40"}
        << QStringList{"10:reminder 0001 " + assist};
    QTest::addRow("assist reminders off, normal ones on")
        << "assistReminder=0,normalReminder=20,assistOverdue=0"
        << QStringList{"call NA0001", "call NN0002", "until 45"}
        << QStringList{"20:reminder 0002 " + normal, "40:reminder 0002 " + normal};
    // The last sound was at 40 and half of 20 s is 10 s, so the first faster reminder falls in the
    // same second as the overdue mark and is listed after it.
    QTest::addRow("overdue: told once, then reminded at half the interval with the assist sound")
        << "normalReminder=20,normalOverdue=50"
        << QStringList{"call NN0001", "until 71"}
        << QStringList{"20:reminder 0001 " + normal, "40:reminder 0001 " + normal, "50:overdue 0001",
                       "50:reminder 0001 " + assist, "60:reminder 0001 " + assist, "70:reminder 0001 " + assist};
    QTest::addRow("overdue without reminders: told, and silent")
        << "assistReminder=0,assistOverdue=30"
        << QStringList{"call NA0001", "until 100"} << QStringList{"30:overdue 0001"};
    QTest::addRow("escalation: told once, after the overdue mark")
        << "assistReminder=0,assistOverdue=30,assistEscalate=60"
        << QStringList{"call NA0001", "until 100"} << QStringList{"30:overdue 0001", "60:escalated 0001"};
    // The new call's age counts from 13, so its mark is at 13 + 10 = 23; having told of the point
    // before must not hold it back.
    QTest::addRow("a new call at a point that was overdue is told again")
        << "assistReminder=0,assistOverdue=10"
        << QStringList{"call NA0001", "until 12", "clear 0001", "until 13", "call NA0001", "until 30"}
        << QStringList{"10:overdue 0001", "23:overdue 0001"};
    // Silenced at 12 for one minute, 0001 stays quiet until 72. The last sound was at 70, so its
    // next reminder comes at 80, where it is named again as the older call.
    QTest::addRow("silence: the calls open now wait; a new call is reminded; they come back on time")
        << "silenceMinutes=1"
        << QStringList{"call NA0001", "until 12", "silence", "until 30", "call NA0002", "until 81"}
        << QStringList{"10:reminder 0001 " + assist, "40:reminder 0002 " + assist, "50:reminder 0002 " + assist,
                       "60:reminder 0002 " + assist, "70:reminder 0002 " + assist, "80:reminder 0001 " + assist};
    // The refused silence leaves the reminder at 10 in place.
    QTest::addRow("silence off in the settings")
        << "silenceMinutes=0" << QStringList{"call NA0001", "until 2", "silence", "until 11"}
        << QStringList{"2:nothing to silence", "10:reminder 0001 " + assist};
    QTest::addRow("silence with nothing open") << "" << QStringList{"silence"} << QStringList{"0:nothing to silence"};
}

void TestReminderSchedule::schedule()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    // Compares the whole list, so an extra, missing or reordered event fails the row.
    QCOMPARE(run(settingsFrom(settings), steps), events);
}

// silenceMinutes keeps its default here: a silence length alone must not make the schedule active.
void TestReminderSchedule::offGivesNothing()
{
    // Every time at 0: the schedule has no work, and an hour of open calls gives no event.
    const ReminderSettings off = settingsFrom(
        "assistReminder=0,normalReminder=0,assistOverdue=0,normalOverdue=0,assistEscalate=0,normalEscalate=0");
    ReminderSchedule schedule;
    schedule.setSettings(off);
    QVERIFY(!schedule.active());
    QCOMPARE(run(off, {"call NA0001", "call NN0002", "until 3600"}), QStringList());
}

QTEST_GUILESS_MAIN(TestReminderSchedule)
#include "tst_reminderschedule.moc"
