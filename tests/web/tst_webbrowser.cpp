// The web board in a real browser: headless Chromium (driven through
// chromedriver) logs in to a running `quorvelctl relay --http` that reads call
// records from a real pseudo-terminal into a real database, once per engine,
// and the test reads what the page shows: rows, their computed colours, the
// running durations, the overdue mark, the banner and the title.
//
// With QUORVEL_SCREENSHOT_DIR set, the board is also saved there as PNG
// screenshots at a phone's and a tablet's viewport.

#include "FreePort.h"
#include "Pty.h"
#include "TestDatabases.h"
#include "WebDriver.h"
#include "admin/BoardPassword.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr auto kPassword = "Ward four tablets";

// A CSS colour ("rgb(255, 0, 0)") by its meaning on the board.
QString colourOf(const QString &css)
{
    static const QRegularExpression rgb(QStringLiteral(R"(rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\))"));
    const QRegularExpressionMatch m = rgb.match(css);
    if (!m.hasMatch())
        return css;
    const int r = m.captured(1).toInt();
    const int g = m.captured(2).toInt();
    const int b = m.captured(3).toInt();
    if (m.hasCaptured(4) && m.captured(4).toDouble() == 0)
        return QStringLiteral("transparent");
    if (std::max({r, g, b}) < 64)
        return QStringLiteral("black");
    if (std::min({r, g, b}) > 200)
        return QStringLiteral("white");
    if (r > 180 && g < 90 && b < 90)
        return QStringLiteral("red");
    if (g > 120 && r < 90 && b < 90)
        return QStringLiteral("green");
    return css;
}

// What the page shows of one call point's row; empty when it shows none.
constexpr auto kReadRow = R"(
const tr = document.querySelector('#rows tr[data-point="' + arguments[0] + '"]');
if (!tr) return {};
const location = getComputedStyle(tr.querySelector("td.location"));
const duration = tr.querySelector("td.duration");
return {classes: tr.className, name: tr.querySelector("td.location").textContent,
        color: location.color, background: location.backgroundColor,
        duration: duration.textContent, marker: getComputedStyle(duration, "::after").content};
)";

// The page's state apart from its rows.
constexpr auto kReadPage = R"(
const banner = document.getElementById("banner");
const age = document.getElementById("age");
return {path: location.pathname, title: document.title,
        banner: banner && !banner.hidden ? banner.textContent : "",
        age: age && !age.hidden ? age.textContent : "",
        stale: document.body.classList.contains("stale"),
        empty: !!document.getElementById("empty") && !document.getElementById("empty").hidden};
)";

const QList<QPair<QString, QString>> kCallPoints{
    {"0003", "Room 3, bed 1"}, {"0007", "Room 7, bed 2"}, {"0011", "Room 11"},
    {"0015", "Day room"},      {"0021", "Bathroom 2 east"}};

} // namespace

class TestWebBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void liveBoardInTheBrowser_data();
    void liveBoardInTheBrowser();

private:
    bool writeSettings(int assistOverdueSeconds);
    void startRelay();
    void stopRelay();
    void logIn();
    QJsonObject row(const QString &point);
    QJsonObject page();
    QString rowField(const QString &point, const QString &field) { return row(point).value(field).toString(); }
    QString pageField(const QString &field) { return page().value(field).toString(); }
    void saveScreenshots();

    WebDriver m_browser;
    Pty m_pty;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_relay;
    QByteArray m_relayOutput;
    quint16 m_port{0};
};

void TestWebBrowser::initTestCase()
{
    QVERIFY(m_pty.isValid());
    // A missing browser fails the test: ./test installs it.
    QVERIFY2(m_browser.start(), qPrintable(m_browser.errorString()));
}

void TestWebBrowser::cleanup()
{
    stopRelay();
    m_db.reset();
    m_home.reset();
}

bool TestWebBrowser::writeSettings(int assistOverdueSeconds)
{
    QFile ini(m_home->filePath("config/ZelcorQuorvel.ini"));
    return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           ini.write("[Settings]\nPort=1\nAlertSound=0\nNormalSound=0\nNormalOverdueSeconds=0\nAssistOverdueSeconds=" +
                     QByteArray::number(assistOverdueSeconds) + "\n[Serial]\nPort1=" + m_pty.device().toUtf8() +
                     "\n") > 0;
}

void TestWebBrowser::startRelay()
{
    m_relay = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_home->filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_home->filePath("xdg"));
    m_relay->setProcessEnvironment(env);
    m_relay->setProcessChannelMode(QProcess::MergedChannels);
    m_relayOutput.clear();
    connect(m_relay.get(), &QProcess::readyReadStandardOutput, this,
            [this] { m_relayOutput += m_relay->readAllStandardOutput(); });
    m_relay->start(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl",
                   {"--config", m_home->filePath("config"), "--wait-tick", "20", "relay", "--http",
                    QStringLiteral("127.0.0.1:%1").arg(m_port)});
    QVERIFY2(m_relay->waitForStarted(), qPrintable(m_relay->errorString()));
    const QByteArray serving = "serving the web board on http://127.0.0.1:" + QByteArray::number(m_port);
    QTRY_VERIFY2_WITH_TIMEOUT(m_relayOutput.contains(serving), m_relayOutput.constData(), 30000);
}

void TestWebBrowser::stopRelay()
{
    if (!m_relay)
        return;
    if (m_relay->state() != QProcess::NotRunning) {
        m_relay->terminate();
        if (!m_relay->waitForFinished(20000))
            m_relay->kill();
        m_relay->waitForFinished(5000);
    }
    m_relay.reset();
}

QJsonObject TestWebBrowser::row(const QString &point)
{
    return m_browser.execute(QString::fromLatin1(kReadRow), {point}).toObject();
}

QJsonObject TestWebBrowser::page()
{
    return m_browser.execute(QString::fromLatin1(kReadPage)).toObject();
}

// Types the password into the login form and sends it as a user does.
void TestWebBrowser::logIn()
{
    QTRY_COMPARE_WITH_TIMEOUT(pageField("path"), QString("/login"), 30000);
    QVERIFY2(m_browser.type("#password", kPassword), qPrintable(m_browser.errorString()));
    QVERIFY2(m_browser.click("#login button[type=submit]"), qPrintable(m_browser.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(pageField("path"), QString("/"), 20000);
}

void TestWebBrowser::liveBoardInTheBrowser_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addRow("SQLite") << Engine::Sqlite;
    QTest::addRow("PostgreSQL") << Engine::PostgreSql;
}

void TestWebBrowser::liveBoardInTheBrowser()
{
    QFETCH(Engine, engine);
    m_db = std::make_unique<TestDatabase>(engine);
    QVERIFY2(m_db->start(), qPrintable(m_db->errorString()));
    const QString created = m_db->createFreshDatabase();
    QVERIFY2(created.isEmpty(), qPrintable(created));
    {
        const auto conn = m_db->connect(true);
        QVERIFY(conn && conn->isOpen());
        QVERIFY(BoardPassword::store(*conn, kPassword));
        for (const auto &[number, name] : kCallPoints)
            QVERIFY(conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES (?, ?)", {number, name}).ok());
    }
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_home->filePath("config")));
    QVERIFY(QFile::copy(m_db->writeDataLinkFile(), m_home->filePath("config/DatabaseConnector.UDL")));
    // No call is overdue at first, so the colours below are the plain ones.
    QVERIFY(writeSettings(0));
    m_port = freeLoopbackPort();
    startRelay();
    if (QTest::currentTestFailed())
        return;

    // The board asks for a login first.
    QVERIFY(m_browser.navigate(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port))));
    logIn();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(page().value("empty").toBool(), 10000);
    QCOMPARE(pageField("banner"), QString());
    QCOMPARE(pageField("title"), QString("(0 open) Call board"));

    // A call appears once its record is on the line: an assist call in red ...
    QElapsedTimer since;
    since.start();
    QVERIFY(m_pty.write("NA0007\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!row("0007").isEmpty(), 10000);
    qInfo("the assist call was on the page %lld ms after its record", qlonglong(since.elapsed()));
    QCOMPARE(rowField("0007", "name"), QString("Room 7, bed 2"));
    QCOMPARE(colourOf(rowField("0007", "color")), QString("red"));
    // ... a normal call in black,
    since.restart();
    QVERIFY(m_pty.write("NN0011\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!row("0011").isEmpty(), 10000);
    qInfo("the normal call was on the page %lld ms after its record", qlonglong(since.elapsed()));
    QCOMPARE(colourOf(rowField("0011", "color")), QString("black"));
    QCOMPARE(colourOf(rowField("0011", "background")), QString("transparent"));
    QTRY_COMPARE_WITH_TIMEOUT(pageField("title"), QString("(2 open) Call board"), 5000);
    // ... with its duration running on the page between the station's messages, written as the window writes it.
    const QString duration = rowField("0011", "duration");
    QVERIFY2(QRegularExpression(R"(^\d\d:\d\d$)").match(duration).hasMatch(), qPrintable(duration));
    QTRY_VERIFY_WITH_TIMEOUT(rowField("0011", "duration") != duration, 5000);

    // A clear turns the row green, and a moment later it is gone.
    QVERIFY(m_pty.write("NC0011\r"));
    QTRY_COMPARE_WITH_TIMEOUT(colourOf(rowField("0011", "color")), QString("green"), 10000);
    QVERIFY(rowField("0011", "classes").contains("cleared"));
    QTRY_VERIFY_WITH_TIMEOUT(row("0011").isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(pageField("title"), QString("(1 open) Call board"), 5000);

    // The station goes away: the page says so, and then greys its board with its age.
    stopRelay();
    QTRY_VERIFY_WITH_TIMEOUT(pageField("banner").startsWith("No connection to the station"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(page().value("stale").toBool(), 15000);
    QVERIFY2(pageField("age").startsWith("NOT LIVE"), qPrintable(pageField("age")));
    QVERIFY(!row("0007").isEmpty());

    // It comes back (now with assist calls overdue after 2 s). Its sessions went with it:
    // the page asks for the password again, and then the board is live again.
    QVERIFY(writeSettings(2));
    startRelay();
    if (QTest::currentTestFailed())
        return;
    logIn();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(pageField("banner"), QString(), 20000);
    QVERIFY(!page().value("stale").toBool());
    // The call left open is overdue now: marked, inverted (blinking), counted in the title.
    QTRY_VERIFY_WITH_TIMEOUT(rowField("0007", "classes").contains("overdue"), 10000);
    QVERIFY2(rowField("0007", "marker").contains("OVERDUE"), qPrintable(rowField("0007", "marker")));
    // The row blinks every half second: both colours are read from one look at the page, or a look that
    // straddles a blink would see half of each state.
    const auto invertedNow = [this] {
        const QJsonObject seen = row("0007");
        return colourOf(seen.value("background").toString()) == "red" &&
               colourOf(seen.value("color").toString()) == "white";
    };
    QTRY_VERIFY_WITH_TIMEOUT(invertedNow(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pageField("title"), QString("(1 open, 1 overdue) Call board"), 5000);

    if (qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT_DIR"))
        saveScreenshots();
}

// A board with each kind of row, at a phone's and a tablet's viewport (and the phone in dark mode).
void TestWebBrowser::saveScreenshots()
{
    QVERIFY(m_pty.write("NN0021\rNA0003\rNN0015\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!row("0015").isEmpty(), 10000);
    QVERIFY(m_pty.write("NC0015\r"));
    QTRY_COMPARE_WITH_TIMEOUT(colourOf(rowField("0015", "color")), QString("green"), 10000);
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    QVERIFY(QDir().mkpath(folder));
    struct Shot
    {
        const char *name;
        int width;
        int height;
        bool dark;
    };
    for (const Shot &shot : {Shot{"phone", 390, 844, false}, Shot{"tablet", 1024, 768, false},
                             Shot{"phone-dark", 390, 844, true}}) {
        QVERIFY(m_browser.devTools("Emulation.setDeviceMetricsOverride",
                                   {{"width", shot.width}, {"height", shot.height}, {"deviceScaleFactor", 1},
                                    {"mobile", true}}));
        QVERIFY(m_browser.devTools(
            "Emulation.setEmulatedMedia",
            {{"features", QJsonArray{QJsonObject{{"name", "prefers-color-scheme"},
                                                 {"value", shot.dark ? "dark" : "light"}}}}}));
        QTest::qWait(300);
        const QByteArray png = m_browser.screenshot();
        QVERIFY2(png.startsWith("\x89PNG"), qPrintable(m_browser.errorString()));
        QFile file(QStringLiteral("%1/web-%2.png").arg(folder, QLatin1String(shot.name)));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(png);
    }
    QVERIFY(m_browser.devTools("Emulation.clearDeviceMetricsOverride", {}));
    QVERIFY(m_browser.devTools("Emulation.setEmulatedMedia", {{"features", QJsonArray{}}}));
}

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
