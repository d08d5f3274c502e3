// The call sounds through the desktop's sound service. ALSA is pointed at its
// null device (no sound card here), which still makes libcanberra look each
// event sound up in the sound theme: a known sound plays, anything else does not.

#include "platform/SoundPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSoundPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aliases_data();
    void aliases();
};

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

int main(int argc, char *argv[])
{
    // Before libcanberra reads the ALSA configuration.
    QTemporaryDir home;
    QFile rc(home.filePath(".asoundrc"));
    if (!rc.open(QIODevice::WriteOnly) || rc.write("pcm.!default { type null }\n") < 0)
        return 1;
    rc.close();
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    TestSoundPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundplayer.moc"
