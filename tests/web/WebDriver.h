#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Headless Chromium for tests, driven through chromedriver's W3C WebDriver
// protocol (JSON over HTTP on loopback). The driver runs on a free port; the
// browser has a profile folder of its own and needs no display.
class WebDriver
{
public:
    WebDriver() = default;
    // Ends the browser's session and the driver.
    ~WebDriver();
    Q_DISABLE_COPY_MOVE(WebDriver)

    // Starts chromedriver and a headless Chromium session. False with errorString()
    // when either program is missing or does not start.
    bool start();
    QString errorString() const { return m_error; }

    bool navigate(const QUrl &url);
    // Runs script (a function body; its arguments in `arguments`) in the page and gives
    // what it returns; Undefined with errorString() when it failed.
    QJsonValue execute(const QString &script, const QJsonArray &arguments = {});
    // The element the CSS selector finds first, typed at and clicked as a user does.
    bool type(const QString &selector, const QString &text);
    bool click(const QString &selector);
    // Runs a command of Chromium's DevTools protocol ("Emulation.setDeviceMetricsOverride").
    bool devTools(const QString &name, const QJsonObject &parameters);
    // The page's viewport as a PNG (empty on failure).
    QByteArray screenshot();

private:
    // One command; the answer's "value", or Undefined with m_error set.
    QJsonValue command(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    QString element(const QString &selector);
    QString sessionPath(const QString &path) const { return QStringLiteral("/session/") + m_session + path; }

    QProcess m_driver;
    QTemporaryDir m_profile;
    quint16 m_port{0};
    QString m_session;
    QString m_error;
};
