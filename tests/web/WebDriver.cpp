/*
 * Runs a browser session through chromedriver: start() launches the driver, polls it until it is
 * ready and asks for a session, whose id then goes into the path of the later commands. From the
 * creation of the session to its end, requests go through command(); the methods above it build a
 * JSON body and read the value that comes back. Undefined stands for failure, with the reason in
 * m_error, while a script that returns null gives Null and counts as a success. start() must have
 * succeeded before the page can be driven.
 */
#include "WebDriver.h"

#include "FreePort.h"
#include "WebClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

// A new session starts a browser: on a busy machine that takes a while.
constexpr int kCommandTimeoutMs = 120 * 1000;
// The key under which WebDriver names an element.
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

} // namespace

WebDriver::~WebDriver()
{
    // The session goes first, while the driver still answers, so that the driver can close the
    // browser. The driver then gets ten seconds to end before it is killed. All this happens
    // before the members are destroyed, so the profile folder is removed after the driver has been
    // waited for.
    if (!m_session.isEmpty())
        command("DELETE", sessionPath({}));
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        if (!m_driver.waitForFinished(10000))
            m_driver.kill();
        m_driver.waitForFinished(5000);
    }
}

bool WebDriver::start()
{
    const QString driver = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
    const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (driver.isEmpty() || browser.isEmpty()) {
        m_error = QStringLiteral("%1 is not installed: the Debian packages chromium and chromium-driver are "
                                 "needed (scripts/install-deps installs them)")
                      .arg(driver.isEmpty() ? QStringLiteral("chromedriver") : QStringLiteral("chromium"));
        return false;
    }
    if (!m_profile.isValid()) {
        m_error = QStringLiteral("no temporary folder for the browser's profile");
        return false;
    }
    m_port = freeLoopbackPort();
    // Headless needs no display; one named but absent would only be tried and fail.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_driver.setProcessEnvironment(env);
    // Both outputs share one channel, so the error for a driver that does not get ready can quote
    // what it wrote to either.
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    m_driver.start(driver, {QStringLiteral("--port=%1").arg(m_port)});
    if (!m_driver.waitForStarted(10000)) {
        m_error = QStringLiteral("chromedriver did not start: ") + m_driver.errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const WebClient::Answer status =
            WebClient::request("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/status").arg(m_port)));
        // Until the driver listens, the body is empty and each step of this chain falls back to an
        // empty value, so "ready" reads as false.
        if (QJsonDocument::fromJson(status.body).object().value(u"value").toObject().value(u"ready").toBool())
            break;
        // A driver that has exited ends the wait early. The limit is looked at between requests,
        // so the whole wait can outlast 30 seconds by the length of one request.
        if (m_driver.state() == QProcess::NotRunning || waited.elapsed() > 30000) {
            m_error = QStringLiteral("chromedriver is not ready: ") + QString::fromLocal8Bit(m_driver.readAll());
            return false;
        }
        QTest::qWait(100);
    }

    QJsonArray arguments{QStringLiteral("--headless=new"), QStringLiteral("--user-data-dir=") + m_profile.path(),
                         QStringLiteral("--disable-gpu"), QStringLiteral("--disable-dev-shm-usage"),
                         QStringLiteral("--no-first-run"), QStringLiteral("--disable-extensions"),
                         QStringLiteral("--lang=en-GB"), QStringLiteral("--window-size=1024,768")};
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0)
        arguments.append(QStringLiteral("--no-sandbox"));
    const QJsonObject options{{QStringLiteral("binary"), browser}, {QStringLiteral("args"), arguments}};
    const QJsonObject capabilities{
        {QStringLiteral("alwaysMatch"), QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                                                     {QStringLiteral("goog:chromeOptions"), options}}}};
    const QJsonValue session =
        command("POST", QStringLiteral("/session"), QJsonObject{{QStringLiteral("capabilities"), capabilities}});
    // When command() fails, its Undefined leaves the id empty, and the destructor then sends no
    // DELETE. The reason it stored is kept behind the new prefix.
    m_session = session.toObject().value(u"sessionId").toString();
    if (m_session.isEmpty()) {
        m_error = QStringLiteral("Chromium did not start: ") + m_error;
        return false;
    }
    return true;
}

QJsonValue WebDriver::command(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    // WebDriver expects a JSON object with a POST, so click(), which passes no body, still sends
    // {}. GET and DELETE send nothing.
    const QByteArray data = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    const WebClient::Answer answer = WebClient::request(
        method, url, {{"Content-Type", "application/json; charset=utf-8"}}, data, {}, kCommandTimeoutMs);
    const QJsonValue value = QJsonDocument::fromJson(answer.body).object().value(u"value");
    if (answer.status != 200) {
        const QJsonObject failure = value.toObject();
        // Status 0 brings no JSON that could explain it, so it gets a text of its own. Any other
        // failure is reported with its error code and the first line of its message.
        m_error = answer.status == 0
                      ? QStringLiteral("chromedriver did not answer %1 %2").arg(QString::fromLatin1(method), path)
                      : QStringLiteral("%1 %2: %3: %4")
                            .arg(QString::fromLatin1(method), path, failure.value(u"error").toString(),
                                 failure.value(u"message").toString().section(u'\n', 0, 0));
        return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

bool WebDriver::navigate(const QUrl &url)
{
    return !command("POST", sessionPath(QStringLiteral("/url")), {{QStringLiteral("url"), url.toString()}})
                .isUndefined();
}

QJsonValue WebDriver::execute(const QString &script, const QJsonArray &arguments)
{
    return command("POST", sessionPath(QStringLiteral("/execute/sync")),
                   {{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}});
}

QString WebDriver::element(const QString &selector)
{
    const QJsonValue found =
        command("POST", sessionPath(QStringLiteral("/element")),
                {{QStringLiteral("using"), QStringLiteral("css selector")}, {QStringLiteral("value"), selector}});
    // A failed search holds no object, so the id comes out empty; type() and click() take that as
    // failure and send no second command.
    return found.toObject().value(QLatin1String(kElementKey)).toString();
}

bool WebDriver::type(const QString &selector, const QString &text)
{
    const QString id = element(selector);
    return !id.isEmpty() && !command("POST", sessionPath(QStringLiteral("/element/%1/value").arg(id)),
                                     {{QStringLiteral("text"), text}})
                                 .isUndefined();
}

bool WebDriver::click(const QString &selector)
{
    const QString id = element(selector);
    return !id.isEmpty() && !command("POST", sessionPath(QStringLiteral("/element/%1/click").arg(id))).isUndefined();
}

bool WebDriver::devTools(const QString &name, const QJsonObject &parameters)
{
    return !command("POST", sessionPath(QStringLiteral("/goog/cdp/execute")),
                    {{QStringLiteral("cmd"), name}, {QStringLiteral("params"), parameters}})
                .isUndefined();
}

QByteArray WebDriver::screenshot()
{
    const QJsonValue png = command("GET", sessionPath(QStringLiteral("/screenshot")));
    // The driver sends the PNG as Base64 text inside the JSON.
    return QByteArray::fromBase64(png.toString().toLatin1());
}
