/*
 * Checks how stored text becomes typed application, window and serial settings, and what is used
 * when the text is missing, out of range or damaged. Each test gets a fresh store in its own
 * temporary folder, writes text into it through the setting helpers and reads it back through the
 * functions under test. A message handler installed once for the whole run collects the warnings
 * of the settings category, so tests can also check what was logged. That list is emptied before
 * each test, but the code under test remembers reported values for the whole process, so a bad
 * value that should be logged must not have been used before for the same key.
 */
#include "settings/AppSettings.h"
#include "settings/Product.h"
#include "settings/QuorvelSettings.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Warnings of the settings category, captured so a test can count them.
QStringList g_settingsWarnings;
// Set by initTestCase() and called without a null check, so captureSettingsWarnings() may only be
// installed through that method.
QtMessageHandler g_previousHandler{nullptr};

// Records matching warnings and then passes every message on, so the handler that was active
// before still sees all output.
void captureSettingsWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is a plain C string, so it is compared by content; qstrcmp also accepts a null
    // pointer.
    if (type == QtWarningMsg && qstrcmp(context.category, "quorvel.settings") == 0)
        g_settingsWarnings.append(message);
    g_previousHandler(type, context, message);
}

// Counts messages that contain the text, not occurrences: a message that holds it twice still
// counts once.
int warningsMentioning(const QString &text)
{
    int count{0};
    for (const QString &message : std::as_const(g_settingsWarnings))
        count += message.contains(text) ? 1 : 0;
    return count;
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this once before the first test, while init() and cleanup() run around each test
    // function and, for data-driven tests, around each row.
    void initTestCase();
    void init();
    void cleanup();

    void emptyStoreGivesDefaults();
    void conversions_data();
    void conversions();
    void storedValuesReachTheirFields();
    void badValuesTakeDefaultsAndAreLoggedOnce();
    void intervalsOutOfRange_data();
    void intervalsOutOfRange();
    void window_data();
    void window();
    void windowWriteAndReadBack();
    void serialDevice_data();
    void serialDevice();
    void serialLineSettings();
    void damagedFileGivesDefaults();

private:
    void setWindow(const QString &key, const QString &value);
    void setSerial(const QString &key, const QString &value);

    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // the folder must outlive the store that works in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
};

void TestAppSettings::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(captureSettingsWarnings);
}

void TestAppSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The store is rooted in the temporary folder, which keeps the tests away from the settings of
    // the user who runs them.
    m_store = std::make_unique<SettingsStore>(m_dir->path());
    // Empties only the captured list. What the code under test remembers as already reported is
    // untouched by this.
    g_settingsWarnings.clear();
}

void TestAppSettings::cleanup()
{
    // The store goes first, while its folder still exists; deleting the QTemporaryDir then removes
    // the files.
    m_store.reset();
    m_dir.reset();
}

void TestAppSettings::setWindow(const QString &key, const QString &value)
{
    // A failing QVERIFY returns from this helper only. The test is marked as failed, but the
    // calling function runs on.
    QVERIFY(m_store->setValue(settingsApplication(), "Window", key, value));
}

void TestAppSettings::setSerial(const QString &key, const QString &value)
{
    QVERIFY(m_store->setValue(settingsApplication(), "Serial", key, value));
}

void TestAppSettings::emptyStoreGivesDefaults()
{
    // The fields are filled with values that differ from the defaults, so a field that the read
    // leaves alone shows up as stale instead of passing by luck.
    AppSettings s;
    // Fields that are not stored must survive a re-read.
    s.AdminPassword = "kept";
    s.AdminPasswordHash = "pbkdf2-sha256$kept";
    s.BackupPath = "/srv/backup";
    s.AutoRemoveCall = 99;
    s.Port = 7;
    s.AlertSound = false;
    s.ShowColumnDuration = false;
    s.ColumnLocationText = "stale";

    // The return value is the clock format. It follows Use24HourClock, which defaults to false and
    // so gives the 12-hour form.
    QCOMPARE(PopulateDefaultSettings(s, *m_store), QString("h:mm AP"));
    QCOMPARE(s.AutoRemoveCall, 1);
    QCOMPARE(s.StatusRefreshTime, 2);
    QCOMPARE(s.CalculateCallLength, 1);
    // QCOMPARE needs the same type on both sides, hence the cast to the field's 16-bit type.
    QCOMPARE(s.Port, qint16(1));
    QCOMPARE(s.CommPortGlimra, qint16(0));
    QCOMPARE(s.AlertSound, true);
    QCOMPARE(s.NormalSound, false);
    QCOMPARE(s.FunctionalityMode, 0);
    QCOMPARE(s.DisplayFontSize, QString());
    QCOMPARE(s.ShowColumnInitiated, true);
    QCOMPARE(s.ShowColumnDuration, true);
    QCOMPARE(s.ColumnLocationText, QString("Location"));
    QCOMPARE(s.ColumnInitiatedText, QString("Initiated"));
    QCOMPARE(s.ColumnDurationText, QString("Duration"));
    QCOMPARE(s.Use24HourClock, false);
    QCOMPARE(s.HideHeaderBar, false);

    QCOMPARE(s.AdminPassword, QString("kept"));
    QCOMPARE(s.AdminPasswordHash, QString("pbkdf2-sha256$kept"));
    QCOMPARE(s.BackupPath, QString("/srv/backup"));

    // These defaults lie above the minimum size that window_data() expects, so they come back
    // without being raised.
    const WindowSettings w = ReadWindowSettings(*m_store);
    QCOMPARE(w.width, 9500);
    QCOMPARE(w.height, 7000);
    QCOMPARE(w.state, 0);

    QCOMPARE(SqlLoginPassword(*m_store), QString("Dovekinmarsh7?"));
    QCOMPARE(InitialAdminPassword(*m_store), QString("quilmark"));

    // A missing key is a normal case and takes its default silently; only a stored value that
    // cannot be used is worth a warning.
    QVERIFY2(g_settingsWarnings.isEmpty(), qPrintable(g_settingsWarnings.join('\n')));
}

// An invalid QVariant in an expected column means "does not convert".
void TestAppSettings::conversions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("int32");
    QTest::addColumn<QVariant>("int16");
    QTest::addColumn<QVariant>("yesNo");

    // A default-constructed QVariant is invalid, which is the marker conversions() looks for.
    const QVariant fails;
    QTest::addRow("plain") << "3" << QVariant(3) << QVariant(3) << QVariant(true);
    QTest::addRow("blanks around") << " 3 " << QVariant(3) << QVariant(3) << QVariant(true);
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where ordinary rounding would
    // turn 2.5 into 3.
    QTest::addRow("half rounds down to even") << "2.5" << QVariant(2) << QVariant(2) << QVariant(true);
    QTest::addRow("half rounds up to even") << "3.5" << QVariant(4) << QVariant(4) << QVariant(true);
    QTest::addRow("negative half to even") << "-2.5" << QVariant(-2) << QVariant(-2) << QVariant(true);
    // The yes/no reading looks at the number before rounding: 0.4 is not zero and so means true,
    // although both integer readings give 0.
    QTest::addRow("fraction is yes") << "0.4" << QVariant(0) << QVariant(0) << QVariant(true);
    QTest::addRow("minus one") << "-1" << QVariant(-1) << QVariant(-1) << QVariant(true);
    QTest::addRow("zero") << "0" << QVariant(0) << QVariant(0) << QVariant(false);
    // 40000 exceeds the 16-bit maximum of 32767, so that conversion fails instead of wrapping to a
    // negative number.
    QTest::addRow("beyond 16 bits") << "40000" << QVariant(40000) << fails << QVariant(true);
    QTest::addRow("16-bit edge") << "-32768" << QVariant(-32768) << QVariant(-32768) << QVariant(true);
    // One more than the largest 32-bit integer, 2147483647. Both integer conversions fail, yet the
    // text is still a nonzero number and so means true.
    QTest::addRow("beyond 32 bits") << "2147483648" << fails << fails << QVariant(true);
    // The words true and false are accepted only by the yes/no conversion; they do not turn into 1
    // or 0 for the integer ones.
    QTest::addRow("True") << "True" << fails << fails << QVariant(true);
    QTest::addRow("false any case") << " false " << fails << fails << QVariant(false);
    QTest::addRow("letters") << "abc" << fails << fails << fails;
    QTest::addRow("empty") << "" << fails << fails << fails;
    QTest::addRow("maybe") << "maybe" << fails << fails << fails;
    QTest::addRow("two numbers") << "3 4" << fails << fails << fails;
    QTest::addRow("trailing letters") << "12px" << fails << fails << fails;
    QTest::addRow("infinity is no number") << "inf" << fails << fails << fails;
}

void TestAppSettings::conversions()
{
    QFETCH(QString, text);
    QFETCH(QVariant, int32);
    QFETCH(QVariant, int16);
    QFETCH(QVariant, yesNo);

    // The three conversions return optionals of different types. This brings them to one form,
    // with an empty optional becoming an invalid QVariant.
    const auto asVariant = [](const auto &optional) { return optional ? QVariant::fromValue(*optional) : QVariant(); };
    const QVariant got32 = asVariant(settingToInt32(text));
    const QVariant got16 = asVariant(settingToInt16(text));
    const QVariant gotBool = asVariant(settingToBool(text));

    // Validity is compared first because toInt() on an invalid QVariant returns 0, which would
    // make a failed conversion look like a stored zero.
    QCOMPARE(got32.isValid(), int32.isValid());
    if (int32.isValid())
        QCOMPARE(got32.toInt(), int32.toInt());
    QCOMPARE(got16.isValid(), int16.isValid());
    if (int16.isValid())
        QCOMPARE(got16.toInt(), int16.toInt());
    QCOMPARE(gotBool.isValid(), yesNo.isValid());
    if (yesNo.isValid())
        QCOMPARE(gotBool.toBool(), yesNo.toBool());
}

// Values as the settings dialog stores them reach their own fields.
void TestAppSettings::storedValuesReachTheirFields()
{
    // Each value of a field differs from that field's default, so a key that is not read, or is
    // read under a wrong name, makes a comparison below fail. The flags mix 0, 1, False and TRUE
    // to cover both spellings.
    const QList<std::pair<QString, QString>> stored{
        {"AutoRemoveCall", "30"},
        {"StatusRefreshTime", "5"},
        {"CalculateCallLength", "3"},
        {"Port", "4"},
        {"CommPortGlimra", "2"},
        {"AlertSound", "0"},
        {"NormalSound", "1"},
        {"FunctionalityMode", "1"},
        {"DisplayFontSize", "14"},
        {"ShowColumnInitiated", "0"},
        {"ShowColumnDuration", "False"},
        {"ColumnLocationText", "Room, bed"},
        {"ColumnInitiatedText", "Start"},
        {"ColumnDurationText", "Waiting"},
        {"Use24HourClock", "1"},
        {"HideHeaderBar", "TRUE"},
        {"SqlLoginPassword", "other-login"},
        {"InitialAdminPassword", "other-admin"},
    };
    for (const auto &[key, value] : stored)
        QVERIFY(SetQuorvelSetting(*m_store, key, value));
    // The comma has to survive the round trip as part of one text instead of splitting the value
    // into a list.
    QCOMPARE(GetQuorvelSetting(*m_store, "ColumnLocationText"), QString("Room, bed"));

    AppSettings s;
    QCOMPARE(PopulateDefaultSettings(s, *m_store), QString("HH:mm"));
    QCOMPARE(s.AutoRemoveCall, 30);
    QCOMPARE(s.StatusRefreshTime, 5);
    QCOMPARE(s.CalculateCallLength, 3);
    QCOMPARE(s.Port, qint16(4));
    QCOMPARE(s.CommPortGlimra, qint16(2));
    QCOMPARE(s.AlertSound, false);
    QCOMPARE(s.NormalSound, true);
    QCOMPARE(s.FunctionalityMode, 1);
    QCOMPARE(s.DisplayFontSize, QString("14"));
    QCOMPARE(s.ShowColumnInitiated, false);
    QCOMPARE(s.ShowColumnDuration, false);
    QCOMPARE(s.ColumnLocationText, QString("Room, bed"));
    QCOMPARE(s.ColumnInitiatedText, QString("Start"));
    QCOMPARE(s.ColumnDurationText, QString("Waiting"));
    QCOMPARE(s.Use24HourClock, true);
    QCOMPARE(s.HideHeaderBar, true);

    QCOMPARE(SqlLoginPassword(*m_store), QString("other-login"));
    QCOMPARE(InitialAdminPassword(*m_store), QString("other-admin"));

    // The helpers write where the station's other readers look.
    const QString file = m_store->filePath(settingsApplication());
    QVERIFY(file.endsWith("/ZelcorQuorvel.ini"));
    // Reads with the names written out instead of through the helpers, which pins the application
    // name and section that the helpers use.
    QCOMPARE(m_store->value("ZelcorQuorvel", "Settings", "Port"), QString("4"));
    QVERIFY(g_settingsWarnings.isEmpty());
}

void TestAppSettings::badValuesTakeDefaultsAndAreLoggedOnce()
{
    // Values unique to this test: the log remembers what it reported for the whole process.
    QVERIFY(SetQuorvelSetting(*m_store, "Port", "99999"));
    // Unusable as yes/no, so the default true applies. The odd ending keeps the text distinct from
    // other tests' values.
    QVERIFY(SetQuorvelSetting(*m_store, "AlertSound", "maybe-once"));
    QVERIFY(SetQuorvelSetting(*m_store, "CalculateCallLength", "abc-once"));
    QVERIFY(SetQuorvelSetting(*m_store, "AutoRemoveCall", "45"));
    // The font size is kept as text, so any string passes through unchanged and causes no warning.
    QVERIFY(SetQuorvelSetting(*m_store, "DisplayFontSize", "big"));

    AppSettings s;
    // Reading repeatedly shows both halves of the rule: the default is applied on each read, but
    // the warning comes only on the first.
    for (int read = 0; read < 3; ++read) {
        PopulateDefaultSettings(s, *m_store);
        QCOMPARE(s.Port, qint16(1));
        QCOMPARE(s.AlertSound, true);
        QCOMPARE(s.CalculateCallLength, 1);
        QCOMPARE(s.AutoRemoveCall, 45);              // a good neighbour is still read
        QCOMPARE(s.DisplayFontSize, QString("big")); // its user judges it
    }
    // One warning each for Port, AlertSound and CalculateCallLength; nine would mean that all
    // three reads had logged.
    QCOMPARE(g_settingsWarnings.size(), 3);
    QCOMPARE(warningsMentioning("Settings/Port"), 1);
    QCOMPARE(warningsMentioning("99999"), 1);
    QCOMPARE(warningsMentioning("maybe-once"), 1);
    QCOMPARE(warningsMentioning("abc-once"), 1);
    // value(0) yields an empty string when nothing matched, so the check below fails with a
    // message instead of reading past the end of the list.
    const QString portWarning = g_settingsWarnings.filter("Settings/Port").value(0);
    QVERIFY2(portWarning.contains("using \"1\""), qPrintable(portWarning));

    // Another bad value of the same key is news.
    QVERIFY(SetQuorvelSetting(*m_store, "Port", "abc-once"));
    // Two reads add a single warning, taking the count from 1 to 2. The same text was already
    // reported for CalculateCallLength, so the memory must tell keys apart as well as values.
    PopulateDefaultSettings(s, *m_store);
    PopulateDefaultSettings(s, *m_store);
    QCOMPARE(s.Port, qint16(1));
    QCOMPARE(warningsMentioning("Settings/Port"), 2);
}

void TestAppSettings::intervalsOutOfRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("logged");
    // Seconds that the station's timers multiply to milliseconds in 32 bits.
    QTest::addRow("status time that overflows") << "StatusRefreshTime" << "3000000" << 2 << true;
    // 2147484 seconds are 2147484000 milliseconds, just above the 32-bit maximum of 2147483647.
    // The accepted range ends far earlier, at one day.
    QTest::addRow("call length that overflows") << "CalculateCallLength" << "2147484" << 1 << true;
    QTest::addRow("auto remove beyond a day") << "AutoRemoveCall" << "86401" << 1 << true;
    QTest::addRow("negative status time") << "StatusRefreshTime" << "-1" << 2 << true;
    // Both ends of the range are inclusive: 86400 is kept here and 0 in the next row, while 86401
    // and -1 are replaced by the default of their key.
    QTest::addRow("a day is kept") << "CalculateCallLength" << "86400" << 86400 << false;
    QTest::addRow("zero is kept") << "StatusRefreshTime" << "0" << 0 << false;
}

void TestAppSettings::intervalsOutOfRange()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, read);
    QFETCH(bool, logged);
    QVERIFY(SetQuorvelSetting(*m_store, key, stored));
    AppSettings s;
    PopulateDefaultSettings(s, *m_store);
    // Maps the key of the row to the field it should fill, so one test body serves all three
    // intervals.
    const QHash<QString, int> fields{{"AutoRemoveCall", s.AutoRemoveCall},
                                     {"StatusRefreshTime", s.StatusRefreshTime},
                                     {"CalculateCallLength", s.CalculateCallLength}};
    QCOMPARE(fields.value(key), read);
    // Relies on every bad row using a key and value pair of its own; a repeated pair would already
    // be known to the process and log nothing.
    QCOMPARE(warningsMentioning("Settings/" + key), logged ? 1 : 0);
    if (logged)
        QVERIFY2(g_settingsWarnings.filter("Settings/" + key).first().contains(stored), qPrintable(stored));
}

void TestAppSettings::window_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");
    QTest::addColumn<int>("expectedState");

    QTest::addRow("stored size") << "12000"
                                 << "8000"
                                 << "2" << 12000 << 8000 << 2;
    // A number below the minimum is raised to 7525 by 5595, each side on its own, and not replaced
    // by the default of 9500 by 7000.
    QTest::addRow("too small is raised") << "6000"
                                         << "5000"
                                         << "0" << 7525 << 5595 << 0;
    QTest::addRow("at the minimum") << "7525"
                                    << "5595"
                                    << "0" << 7525 << 5595 << 0;
    QTest::addRow("negative is raised") << "-100"
                                        << "-1"
                                        << "0" << 7525 << 5595 << 0;
    // State 1 is not restored: the window would otherwise start minimised. It becomes 0, while 2
    // in the first row is kept.
    QTest::addRow("minimised opens normal") << "9500"
                                            << "7000"
                                            << "1" << 9500 << 7000 << 0;
    // Text that is no number takes the default size, not the minimum, unlike a number that is too
    // small.
    QTest::addRow("not numbers") << "wide"
                                 << ""
                                 << "max" << 9500 << 7000 << 0;
    QTest::addRow("unknown state") << "9500"
                                   << "7000"
                                   << "3" << 9500 << 7000 << 0;
}

void TestAppSettings::window()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, state);
    setWindow("Width", width);
    setWindow("Height", height);
    setWindow("State", state);

    const WindowSettings w = ReadWindowSettings(*m_store);
    QTEST(w.width, "expectedWidth");
    QTEST(w.height, "expectedHeight");
    QTEST(w.state, "expectedState");
}

void TestAppSettings::windowWriteAndReadBack()
{
    // The size is above the minimum, so reading it back must not change it. The list holds the
    // three queue column widths.
    QVERIFY(WriteWindowSettings(*m_store, WindowSettings{11000, 8000, 2}, {3000, 2500, 1200}));
    const WindowSettings w = ReadWindowSettings(*m_store);
    QCOMPARE(w.width, 11000);
    QCOMPARE(w.height, 8000);
    QCOMPARE(w.state, 2);
    // The column widths are checked as raw text in the store, which also fixes their key names,
    // numbered from 1 in list order.
    QCOMPARE(m_store->value(settingsApplication(), "Window", "QueueColumn1"), QString("3000"));
    QCOMPARE(m_store->value(settingsApplication(), "Window", "QueueColumn2"), QString("2500"));
    QCOMPARE(m_store->value(settingsApplication(), "Window", "QueueColumn3"), QString("1200"));
}

void TestAppSettings::serialDevice_data()
{
    QTest::addColumn<QString>("port1Name"); // null: no key at all
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");

    QTest::addRow("named port") << "/dev/ttyUSB0" << 1 << "/dev/ttyUSB0";
    // Without a name the device is derived from the port number less one: port 1 gives /dev/ttyS0
    // and port 2 gives /dev/ttyS1.
    QTest::addRow("no name: first serial port") << QString() << 1 << "/dev/ttyS0";
    QTest::addRow("blank name falls back") << "  " << 1 << "/dev/ttyS0";
    // The name is stored under Port1, so it must not be applied to port 2.
    QTest::addRow("name is per port") << "/dev/ttyUSB0" << 2 << "/dev/ttyS1";
    // Port 0 means that no port is chosen. The device stays empty even though a name is stored for
    // port 1.
    QTest::addRow("no port") << "/dev/ttyUSB0" << 0 << "";
}

void TestAppSettings::serialDevice()
{
    QFETCH(QString, port1Name);
    QFETCH(int, port);
    // A null string leaves the key out of the store, whereas the blank row does write it; both
    // have to end at the fallback.
    if (!port1Name.isNull())
        setSerial("Port1", port1Name);
    QTEST(ReadSerialSettings(*m_store, port).device, "expected");
}

void TestAppSettings::serialLineSettings()
{
    const SerialSettings defaults = ReadSerialSettings(*m_store, 1);
    QCOMPARE(defaults.speed, 4800);
    QCOMPARE(defaults.dataBits, 8);
    QCOMPARE(defaults.parity, QString("None"));
    QCOMPARE(defaults.stopBits, QString("1"));
    QCOMPARE(defaults.flowControl, QString("None"));

    setSerial("Speed", "9600");
    setSerial("DataBits", "7");
    // Words are matched without regard to case and returned in one fixed spelling, so even becomes
    // Even and HARDWARE becomes Hardware.
    setSerial("Parity", "even");
    setSerial("StopBits", "1.5");
    setSerial("FlowControl", "HARDWARE");
    const SerialSettings stored = ReadSerialSettings(*m_store, 1);
    QCOMPARE(stored.speed, 9600);
    QCOMPARE(stored.dataBits, 7);
    QCOMPARE(stored.parity, QString("Even"));
    QCOMPARE(stored.stopBits, QString("1.5"));
    QCOMPARE(stored.flowControl, QString("Hardware"));
    QVERIFY(g_settingsWarnings.isEmpty());

    // All five values are unusable, and each must fall back by itself to the default seen at the
    // start of this test.
    setSerial("Speed", "-9600");
    setSerial("DataBits", "9");
    setSerial("Parity", "sometimes");
    setSerial("StopBits", "3");
    setSerial("FlowControl", "xon");
    for (int read = 0; read < 2; ++read) {
        const SerialSettings bad = ReadSerialSettings(*m_store, 1);
        QCOMPARE(bad.speed, 4800);
        QCOMPARE(bad.dataBits, 8);
        QCOMPARE(bad.parity, QString("None"));
        QCOMPARE(bad.stopBits, QString("1"));
        QCOMPARE(bad.flowControl, QString("None"));
    }
    // Five bad values read twice give five warnings, not ten. The list was still empty before
    // them, as checked above.
    QCOMPARE(g_settingsWarnings.size(), 5);
}

void TestAppSettings::damagedFileGivesDefaults()
{
    QByteArray junk;
    // A fixed pattern keeps the test repeatable. Since 131 is odd, each run of 256 steps yields
    // every byte value once, starting 7, 138, 13, so line ends, brackets and zero bytes all occur.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 131 + 7) & 0xff));
    // Junk inside the section itself, too: keys whose values are broken bytes.
    junk.append(QByteArray("\n[Settings]\nPort=\xff\x00\x01\x9c", 12));
    junk.append("\nAlertSound=\xc3\x28\nFunctionalityMode==\n[Window]\nWidth=\x80\x81\n");
    // Repeats the first 1024 junk bytes after the sections, so the file also ends in garbage.
    junk.append(junk.left(1024));
    // Written directly to the file, since the store's own setter could not produce such content.
    QFile file(m_store->filePath(settingsApplication()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(junk), junk.size());
    // Closing flushes the buffered bytes, so the reads below meet the whole damaged file.
    file.close();

    AppSettings s;
    QCOMPARE(PopulateDefaultSettings(s, *m_store), QString("h:mm AP"));
    QCOMPARE(s.Port, qint16(1));
    QCOMPARE(s.AlertSound, true);
    QCOMPARE(s.FunctionalityMode, 0);
    QCOMPARE(s.AutoRemoveCall, 1);
    QCOMPARE(s.ColumnLocationText, QString("Location"));
    QCOMPARE(ReadWindowSettings(*m_store).width, 9500);
    QCOMPARE(ReadSerialSettings(*m_store, 1).speed, 4800);
}

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
