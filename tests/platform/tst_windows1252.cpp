// The code page of call point files: every byte decodes and encodes back, the
// 0x80-0x9F block holds its own characters, and what it cannot hold is named.

#include "platform/Windows1252.h"

#include <QTest>

// Checks that decoding and encoding undo each other and that text outside the code page is
// refused. One test sends all 256 byte values through both directions. The table-driven ones
// compare chosen byte strings with their text both ways, then try texts whose encoding must fail
// and report the first character at fault.
class TestWindows1252 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteSurvivesARoundTrip();
    void characters_data();
    void characters();
    void unencodable_data();
    void unencodable();
};

void TestWindows1252::everyByteSurvivesARoundTrip()
{
    QByteArray all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = Windows1252::decode(all);
    QCOMPARE(text.size(), 256);
    const auto back = Windows1252::encode(text);
    QVERIFY(back.has_value());
    QCOMPARE(*back, all);
}

void TestWindows1252::characters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::addRow("ascii") << QByteArray("0001,Bed 1") << QStringLiteral("0001,Bed 1");
    QTest::addRow("latin-1 e acute") << QByteArray("Caf\xe9") << QStringLiteral(u"Café");
    QTest::addRow("euro") << QByteArray("\x80") << QStringLiteral(u"€");
    // The letters x and y end the hex escapes before them; a letter from a to f there would be
    // read as part of the escape.
    QTest::addRow("typographic quotes") << QByteArray("\x91x\x92 \x93y\x94") << QStringLiteral(u"‘x’ “y”");
    QTest::addRow("dashes") << QByteArray("\x96\x97") << QStringLiteral(u"–—");
    QTest::addRow("letters of the block") << QByteArray("\x8a\x8c\x8e\x9a\x9c\x9e\x9f") << QStringLiteral(u"ŠŒŽšœžŸ");
    QTest::addRow("no-break space and y diaeresis") << QByteArray("\xa0\xff") << QStringLiteral(u"\u00a0ÿ");
    // 0x81 has no character of its own, so it becomes the control character U+0081 and must encode
    // back to the same byte.
    QTest::addRow("unassigned byte") << QByteArray("\x81") << QString(QChar(0x81));
}

void TestWindows1252::characters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Windows1252::decode(bytes), text);
    const auto encoded = Windows1252::encode(text);
    QVERIFY(encoded.has_value());
    QCOMPARE(*encoded, bytes);
}

void TestWindows1252::unencodable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");

    QTest::addRow("polish L") << QStringLiteral(u"Łódź") << QStringLiteral(u"Ł");
    // Latin-1 would write 0x80 for it; in this code page 0x80 is the euro sign.
    QTest::addRow("C1 control that the block reuses") << QString(QChar(0x80)) << QString(QChar(0x80));
    QTest::addRow("greek after latin") << QStringLiteral(u"Room Ω") << QStringLiteral(u"Ω");
    // U+1F6CF takes two UTF-16 units, so the reported text must hold the whole surrogate pair, not
    // its first half.
    QTest::addRow("beyond 16 bits") << QStringLiteral(u"Bed \U0001F6CF") << QStringLiteral(u"\U0001F6CF");
}

void TestWindows1252::unencodable()
{
    QFETCH(QString, text);
    QFETCH(QString, first);
    QString bad;
    QVERIFY(!Windows1252::encode(text, &bad).has_value());
    QCOMPARE(bad, first);
}

QTEST_GUILESS_MAIN(TestWindows1252)
#include "tst_windows1252.moc"
