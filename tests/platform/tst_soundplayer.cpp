// The call sounds through the desktop's sound service. There is no sound card
// here: ALSA pointed at its null device still makes libcanberra look each event
// sound up in the sound theme (a known sound plays, anything else does not);
// without a device, the station must say so once and keep its output clean.
// Each case that depends on ALSA's configuration runs in a child process (this
// program with --play), since ALSA reads it once per process.

#include "platform/SoundPlayer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The child: plays the sounds named on its command line and prints each result.
int playSounds(const QStringList &aliases)
{
    auto player = SoundPlayer::createSystem();
    for (const QString &alias : aliases)
        std::printf("%s %s\n", qPrintable(alias), player->play(alias) ? "played" : "silent");
    return 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool machineHasSoundCard()
{
    QFile cards(QStringLiteral("/proc/asound/cards"));
    return cards.open(QIODevice::ReadOnly) && !cards.readAll().contains("no soundcards");
}

const QStringList kFiveCalls{"SystemAsterisk", "SystemExclamation", "SystemAsterisk", "SystemAsterisk",
                             "SystemExclamation"};

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aliases_data();
    void aliases();
    void withoutDevice_data();
    void withoutDevice();
    void nullDevicePlaysQuietly();

private:
    // Runs this program with --play and HOME set to home; false when it did not end well.
    bool runChild(const QString &home, QByteArray &out, QByteArray &err);
};

bool TestSoundPlayer::runChild(const QString &home, QByteArray &out, QByteArray &err)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("ALSA_CONFIG_PATH");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--play"} + kFiveCalls);
    const bool ended = child.waitForFinished(60000);
    out = child.readAllStandardOutput();
    err = child.readAllStandardError();
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

void TestSoundPlayer::aliases_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<bool>("plays");
    QTest::addRow("assist call") << "SystemAsterisk"
                                 << "dialog-information" << true;
    QTest::addRow("normal call") << "SystemExclamation"
                                 << "dialog-warning" << true;
    QTest::addRow("unknown alias") << "SystemHand"
                                   << "" << false;
    QTest::addRow("reminder sound") << "alarm-clock-elapsed"
                                    << "alarm-clock-elapsed" << true;
    QTest::addRow("not a sound name") << "../bell"
                                      << "" << false;
}

void TestSoundPlayer::aliases()
{
    QFETCH(QString, alias);
    QFETCH(QString, eventId);
    QFETCH(bool, plays);
    QCOMPARE(SoundPlayer::eventIdFor(alias), eventId);
    static auto player = SoundPlayer::createSystem();
    QCOMPARE(player->play(alias), plays);
}

void TestSoundPlayer::withoutDevice_data()
{
    QTest::addColumn<QByteArray>("asoundrc"); // empty: no such file
    QTest::addRow("no sound card, no ALSA configuration") << QByteArray();
    QTest::addRow("a card that is not there") << QByteArray("pcm.!default { type hw card 7 }\n");
}

void TestSoundPlayer::withoutDevice()
{
    QFETCH(QByteArray, asoundrc);
    if (asoundrc.isEmpty() && machineHasSoundCard())
        QSKIP("This machine has a sound card; the row with a missing card covers the case");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (!asoundrc.isEmpty())
        QVERIFY(writeFile(home.filePath(".asoundrc"), asoundrc));

    QByteArray out;
    QByteArray err;
    QVERIFY2(runChild(home.path(), out, err), err.constData());
    QCOMPARE(out.count("silent"), 5);
    // One line says why; none of ALSA's own.
    const QList<QByteArray> lines = err.trimmed().split('\n');
    QVERIFY2(lines.size() == 1 && lines[0].contains("No sound device is available"), err.constData());
    QVERIFY2(!err.contains("ALSA lib"), err.constData());
}

void TestSoundPlayer::nullDevicePlaysQuietly()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(writeFile(home.filePath(".asoundrc"), "pcm.!default { type null }\n"));

    QByteArray out;
    QByteArray err;
    QVERIFY2(runChild(home.path(), out, err), err.constData());
    QCOMPARE(out.count("played"), 5);
    QCOMPARE(err, QByteArray());
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--play") == 0) {
        QCoreApplication app(argc, argv);
        return playSounds(QCoreApplication::arguments().mid(2));
    }
    // Before libcanberra reads the ALSA configuration.
    QTemporaryDir home;
    if (!writeFile(home.filePath(".asoundrc"), "pcm.!default { type null }\n"))
        return 1;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    TestSoundPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundplayer.moc"
