#include "info/AboutTexts.h"
#include "info/ReleaseNotes.h"
#include "info/frmSplashscreen.h"
#include "info/frmWhatsNew.h"
#include "settings/AppSettings.h"
#include "settings/Product.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTimer>
#include <QVersionNumber>

namespace {

const QStringList g_versions{
    QStringLiteral("Version 1.1303.31 - Mar 2013"), QStringLiteral("Ver 1.803.1 - Mar 2008"),
    QStringLiteral("Ver 1.802.1 - Feb 2008"),       QStringLiteral("Ver 1.712.4 - December 2007"),
    QStringLiteral("Ver 1.710.1 - October 2007"),
};

// With QUORVEL_SHOTS_DIR set, the windows are saved there as PNG pictures.
void saveShot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUORVEL_SHOTS_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// The label's font resolves to an installed family that draws every
// character of its text (no missing-glyph boxes).
void verifyReadableFont(const QLabel *label)
{
    const QFontInfo info(label->font());
    QVERIFY2(!info.family().isEmpty(), qPrintable(label->objectName()));
    QVERIFY2(QFontDatabase::families().contains(info.family()), qPrintable(info.family()));
    const QFontMetrics metrics(label->font());
    for (const char32_t c : label->text().toUcs4())
        QVERIFY2(metrics.inFontUcs4(c),
                 qPrintable(label->objectName() + QStringLiteral(": U+") + QString::number(c, 16)));
}

QLabel *label(const QWidget *window, const char *name)
{
    return window->findChild<QLabel *>(QString::fromLatin1(name));
}

void showAndWait(QWidget *window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

enum class UserAction { ClickPicture, ClickLabel, Escape };

void act(frmSplashscreen &splash, UserAction action)
{
    QWindow *window = splash.windowHandle();
    switch (action) {
    case UserAction::ClickPicture:
        QTest::mouseClick(window, Qt::LeftButton, {}, splash.rect().center());
        break;
    case UserAction::ClickLabel: {
        const QLabel *copyright = label(&splash, "lblCopyright");
        QTest::mouseClick(window, Qt::LeftButton, {}, copyright->geometry().center());
        break;
    }
    case UserAction::Escape:
        QTest::keyClick(&splash, Qt::Key_Escape);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(QList<ReleaseNote>)
Q_DECLARE_METATYPE(SerialSettings)
Q_DECLARE_METATYPE(UserAction)

class TestInfoWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void historyPage();
    void pageBuilding_data();
    void pageBuilding();
    void versionText_data();
    void versionText();
    void aboutLines_data();
    void aboutLines();
    void lineSettings_data();
    void lineSettings();
    void twips_data();
    void twips();

    void splashWindow();
    void aboutBoxLinesFit();
    void userActions_data();
    void userActions();
    void splashClosesByItself();
    void aboutBoxStaysOpen_data();
    void aboutBoxStaysOpen();

    void whatsNewWindow();
    void whatsNewEscape_data();
    void whatsNewEscape();
};

void TestInfoWindows::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.07.030"));
}

void TestInfoWindows::historyPage()
{
    const QString html = releaseNotesHtml(releaseHistory());
    QVERIFY(html.startsWith(QStringLiteral("<h1><b>Version 1.1303.31 - Mar 2013</b></h1>"
                                           "<li>Added true support for multiple clients to a single server.</li>"
                                           "<li>Added UI features to rename, disable or resize fonts")));
    QVERIFY(html.endsWith(QStringLiteral("<li>Setting the communications ports to 0 will stop any comms tests.</li>")));

    QStringList headings;
    const QRegularExpression heading(QStringLiteral("<h1><b>(.*?)</b></h1>"));
    for (const auto &match : heading.globalMatch(html))
        headings.append(match.captured(1));
    QCOMPARE(headings, g_versions);
    QCOMPARE(html.count(QStringLiteral("<li>")), 19);
    QCOMPARE(html.count(QStringLiteral("</li>")), 19);

    // Each version's changes sit under it: the first change of an older version follows its heading.
    QVERIFY(html.contains(QStringLiteral("Ver 1.802.1 - Feb 2008</b></h1><li>When starting Quorvel before SQL Server "
                                         "Quorvel will now wait upto 15 minutes for SQL Server to start</li>")));
}

void TestInfoWindows::pageBuilding_data()
{
    QTest::addColumn<QList<ReleaseNote>>("notes");
    QTest::addColumn<QString>("html");

    QTest::addRow("nothing") << QList<ReleaseNote>{} << QString();
    QTest::addRow("heading") << QList<ReleaseNote>{{"V 1", {}}} << "<h1><b>V 1</b></h1>";
    QTest::addRow("change") << QList<ReleaseNote>{{{}, "Fixed it."}} << "<li>Fixed it.</li>";
    QTest::addRow("change of blanks only") << QList<ReleaseNote>{{{}, "   "}} << QString();
    QTest::addRow("empty entry") << QList<ReleaseNote>{{{}, {}}} << QString();
    QTest::addRow("change keeps its own blanks") << QList<ReleaseNote>{{{}, " a b "}} << "<li> a b </li>";
    QTest::addRow("heading before change in one entry")
        << QList<ReleaseNote>{{"V", "N"}} << "<h1><b>V</b></h1><li>N</li>";
    QTest::addRow("list order kept")
        << QList<ReleaseNote>{{"V 2", {}}, {{}, "two"}, {{}, " "}, {"V 1", {}}, {{}, "one"}}
        << "<h1><b>V 2</b></h1><li>two</li><h1><b>V 1</b></h1><li>one</li>";
}

void TestInfoWindows::pageBuilding()
{
    QFETCH(QList<ReleaseNote>, notes);
    QFETCH(QString, html);
    QCOMPARE(releaseNotesHtml(notes), html);
}

void TestInfoWindows::versionText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");

    QTest::addRow("three parts") << "1.1303.31"
                                 << "1.1303.31";
    QTest::addRow("leading zeros dropped") << "1.0803.01"
                                           << "1.803.1";
    QTest::addRow("missing parts are 0") << "2"
                                         << "2.0.0";
    QTest::addRow("fourth part left out") << "1.2.3.4"
                                          << "1.2.3";
    QTest::addRow("no version") << ""
                                << "0.0.0";
}

void TestInfoWindows::versionText()
{
    QFETCH(QString, version);
    QFETCH(QString, text);
    QCOMPARE(::versionText(QVersionNumber::fromString(version)), text);
}

void TestInfoWindows::aboutLines_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QString>("portLine");

    QTest::addRow("relay and executive, port open") << 0 << true << 1 << "4800,n,8,1"
                                                    << "Relay + Executive Mode"
                                                    << "COM Port: 1 - Settings: 4800,n,8,1";
    QTest::addRow("relay, port closed") << 1 << false << 3 << "4800,n,8,1"
                                        << "Relay Mode"
                                        << "COM Port: Disabled";
    QTest::addRow("executive, port 12 open") << 2 << true << 12 << "9600,e,7,2"
                                             << "Executive Mode"
                                             << "COM Port: 12 - Settings: 9600,e,7,2";
    QTest::addRow("unknown mode 3") << 3 << false << 0 << ""
                                    << ""
                                    << "COM Port: Disabled";
    QTest::addRow("unknown mode -1") << -1 << false << 0 << ""
                                     << ""
                                     << "COM Port: Disabled";
}

void TestInfoWindows::aboutLines()
{
    QFETCH(int, mode);
    QFETCH(bool, open);
    QFETCH(int, port);
    QFETCH(QString, settings);
    QFETCH(QString, modeText);
    QFETCH(QString, portLine);
    QCOMPARE(runModeText(mode), modeText);
    QCOMPARE(portText(open, port, settings), portLine);
}

void TestInfoWindows::lineSettings_data()
{
    QTest::addColumn<SerialSettings>("settings");
    QTest::addColumn<QString>("text");

    auto line = [](qint32 speed, const char *parity, int dataBits, const char *stopBits) {
        SerialSettings settings;
        settings.speed = speed;
        settings.parity = QString::fromLatin1(parity);
        settings.dataBits = dataBits;
        settings.stopBits = QString::fromLatin1(stopBits);
        return settings;
    };
    QTest::addRow("defaults") << SerialSettings{} << "4800,n,8,1";
    QTest::addRow("even, 7 bits, 2 stop bits") << line(9600, "Even", 7, "2") << "9600,e,7,2";
    QTest::addRow("odd, one and a half stop bits") << line(19200, "Odd", 8, "1.5") << "19200,o,8,1.5";
    QTest::addRow("mark") << line(1200, "Mark", 8, "1") << "1200,m,8,1";
    QTest::addRow("space") << line(115200, "Space", 8, "1") << "115200,s,8,1";
}

void TestInfoWindows::lineSettings()
{
    QFETCH(SerialSettings, settings);
    QFETCH(QString, text);
    QCOMPARE(serialSettingsText(settings), text);
}

void TestInfoWindows::twips_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<int>("pixels");

    QTest::addRow("splash width") << 8250 << 1.0 << 550;
    QTest::addRow("splash height") << 5040 << 1.0 << 336;
    QTest::addRow("double ratio") << 8250 << 2.0 << 1100;
    QTest::addRow("ratio 1.5") << 5040 << 1.5 << 504;
    QTest::addRow("under half a pixel") << 7 << 1.0 << 0;
    QTest::addRow("over half a pixel") << 8 << 1.0 << 1;
}

void TestInfoWindows::twips()
{
    QFETCH(int, twips);
    QFETCH(qreal, dpr);
    QFETCH(int, pixels);
    QCOMPARE(twipsToPixels(twips, dpr), pixels);
}

void TestInfoWindows::splashWindow()
{
    frmSplashscreen splash;
    QCOMPARE(splash.AutoDispose(), false);
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A tool or splash window stays out of the task bar.
    QVERIFY(splash.windowType() == Qt::Tool || splash.windowType() == Qt::SplashScreen);
    showAndWait(&splash);

    QCOMPARE(splash.size(), QSize(550, 336));
    const QRect screen = splash.screen()->availableGeometry();
    QVERIFY((splash.frameGeometry().center() - screen.center()).manhattanLength() <= 1);

    const auto *picture = label(&splash, "imgSplash");
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), splash.rect());
    QVERIFY(!picture->pixmap().isNull());

    // The application's version, each part a plain number.
    const QLabel *version = label(&splash, "lblVersion");
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("2.7.30"));
    QVERIFY(version->geometry().bottom() < splash.height() / 4);
    QVERIFY(version->x() < splash.width() / 4);
    QVERIFY(!label(&splash, "lblCopyright")->text().isEmpty());
    QVERIFY(label(&splash, "lblAdditionalInfo")->text().isEmpty());
    QVERIFY(label(&splash, "lblAdditionalInfo2")->text().isEmpty());

    const QVersionNumber given(1, 1303, 31);
    frmSplashscreen withVersion(given);
    QCOMPARE(label(&withVersion, "lblVersion")->text(), QStringLiteral("1.1303.31"));
    saveShot(&splash, QStringLiteral("splash"));
}

void TestInfoWindows::aboutBoxLinesFit()
{
    frmSplashscreen about;
    about.setAdditionalInfo(portText(true, 12, QStringLiteral("115200,n,8,1.5")), runModeText(0));
    showAndWait(&about);

    // Copyright, port and run mode one under the other at the bottom right,
    // white, right-aligned, each wholly inside the window and readable.
    int previousBottom = about.height() / 2;
    for (const char *name : {"lblCopyright", "lblAdditionalInfo", "lblAdditionalInfo2"}) {
        const QLabel *line = label(&about, name);
        QVERIFY2(line, name);
        QVERIFY2(line->geometry().top() >= previousBottom, name);
        previousBottom = line->geometry().bottom();
        QVERIFY2(about.rect().contains(line->geometry()), name);
        QVERIFY2(line->width() >= line->fontMetrics().horizontalAdvance(line->text()), name);
        QVERIFY(line->alignment().testFlag(Qt::AlignRight));
        QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::white));
        verifyReadableFont(line);
        if (QTest::currentTestFailed())
            return;
    }
    verifyReadableFont(label(&about, "lblVersion"));
    saveShot(&about, QStringLiteral("about"));
}

void TestInfoWindows::userActions_data()
{
    QTest::addColumn<bool>("autoDispose");
    QTest::addColumn<UserAction>("action");
    QTest::addColumn<bool>("closes");

    QTest::addRow("about box: click on the picture") << false << UserAction::ClickPicture << true;
    QTest::addRow("about box: click on a label") << false << UserAction::ClickLabel << true;
    QTest::addRow("about box: Escape") << false << UserAction::Escape << true;
    QTest::addRow("splash: click on the picture") << true << UserAction::ClickPicture << false;
    QTest::addRow("splash: click on a label") << true << UserAction::ClickLabel << false;
    QTest::addRow("splash: Escape") << true << UserAction::Escape << false;
}

void TestInfoWindows::userActions()
{
    QFETCH(bool, autoDispose);
    QFETCH(UserAction, action);
    QFETCH(bool, closes);

    frmSplashscreen splash;
    splash.setAutoDispose(autoDispose);
    showAndWait(&splash);
    act(splash, action);
    QCOMPARE(splash.isVisible(), !closes);
}

void TestInfoWindows::splashClosesByItself()
{
    // Shown modally as at start-up: the window ends its own modal loop even
    // though it is clicked and Escape is pressed while it shows. The fallback
    // accept only ends the loop if the splash never closes (the result tells).
    frmSplashscreen splash;
    splash.setAutoDispose(true);
    bool stayedAfterUser{false};
    QTimer::singleShot(0, &splash, [&splash, &stayedAfterUser] {
        if (!QTest::qWaitForWindowExposed(&splash))
            return;
        act(splash, UserAction::ClickPicture);
        act(splash, UserAction::Escape);
        stayedAfterUser = splash.isVisible();
    });
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, &splash, &QDialog::accept);
    fallback.start(30000);

    QCOMPARE(splash.exec(), int(QDialog::Rejected));
    QVERIFY(stayedAfterUser);
    QVERIFY(!splash.isVisible());
}

void TestInfoWindows::aboutBoxStaysOpen_data()
{
    QTest::addColumn<bool>("clearedAfterSet");
    QTest::addRow("never auto-disposing") << false;
    QTest::addRow("auto-dispose set, then cleared") << true;
}

void TestInfoWindows::aboutBoxStaysOpen()
{
    QFETCH(bool, clearedAfterSet);
    frmSplashscreen about;
    if (clearedAfterSet) {
        about.setAutoDispose(true);
        about.setAutoDispose(false);
    }
    showAndWait(&about);
    QTest::qWait(3500); // longer than the splash's time on screen
    QVERIFY(about.isVisible());
}

void TestInfoWindows::whatsNewWindow()
{
    frmWhatsNew window;
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    showAndWait(&window);

    const QLabel *title = label(&window, "lblWhatsNew");
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("What's New in ") + productName());
    QCOMPARE(QFontInfo(title->font()).pointSize(), 24);
    verifyReadableFont(title);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));

    // The band across the top in the highlight colour with white text, the page under it.
    const auto *band = window.findChild<QWidget *>(QStringLiteral("cbrMain"));
    QVERIFY(band);
    QCOMPARE(band->y(), 0);
    QCOMPARE(band->width(), window.width());
    QVERIFY(band->autoFillBackground());
    QCOMPARE(band->palette().color(QPalette::Window), window.palette().color(QPalette::Highlight));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    const auto *page = window.findChild<QTextBrowser *>(QStringLiteral("WebBrowser1"));
    QVERIFY(page);
    QVERIFY(page->y() >= band->geometry().bottom());
    QCOMPARE(page->palette().color(QPalette::Base), window.palette().color(QPalette::Window));

    // The page: the versions as headings in order, the changes as bulleted
    // items, sized and spaced by the two style rules.
    QTextDocument *document = page->document();
    QStringList headings;
    int items{0};
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        qreal points{0};
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const qreal fragmentPoints = it.fragment().charFormat().font().pointSizeF();
            QVERIFY2(points == 0 || points == fragmentPoints, qPrintable(block.text()));
            points = fragmentPoints;
        }
        if (block.blockFormat().headingLevel() == 1) {
            headings.append(block.text());
            QCOMPARE(points, 10.0);
            QCOMPARE(block.blockFormat().topMargin(), 8.0);
            QCOMPARE(block.blockFormat().bottomMargin(), 5.0);
            QVERIFY(!block.textList());
        } else {
            ++items;
            QVERIFY2(block.textList(), qPrintable(block.text()));
            QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
            QCOMPARE(points, 8.0);
            QCOMPARE(block.blockFormat().leftMargin(), 17.0);
        }
    }
    QCOMPARE(headings, g_versions);
    QCOMPARE(items, 19);
    const QTextFrameFormat body = document->rootFrame()->frameFormat();
    QCOMPARE(body.leftMargin(), 2.0);
    QCOMPARE(body.topMargin(), 0.0);
    QCOMPARE(body.rightMargin(), 0.0);
    QCOMPARE(body.bottomMargin(), 0.0);
    saveShot(&window, QStringLiteral("whatsnew"));
}

void TestInfoWindows::whatsNewEscape_data()
{
    QTest::addColumn<QString>("target");
    QTest::addRow("in the page") << "WebBrowser1";
    QTest::addRow("in the page's viewport") << "qt_scrollarea_viewport";
    QTest::addRow("on the header") << "lblWhatsNew";
    QTest::addRow("on the window") << "frmWhatsNew";
}

void TestInfoWindows::whatsNewEscape()
{
    QFETCH(QString, target);
    frmWhatsNew window;
    showAndWait(&window);
    QWidget *receiver = window.objectName() == target ? &window : window.findChild<QWidget *>(target);
    QVERIFY(receiver);
    QTest::keyClick(receiver, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestInfoWindows)
#include "tst_infowindows.moc"
