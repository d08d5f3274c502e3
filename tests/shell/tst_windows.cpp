// Every window that sets its own size, shown on a real X server (Xvfb) whose
// screen is smaller than some of those sizes: each must lie within the
// screen's available area, and the title the desktop is given (the window's
// _NET_WM_NAME, read back by xprop) must be the window's own title, with the
// product name in it at most once.

#include "ScriptedPrompts.h"
#include "callpoints/frmCallPointGroups.h"
#include "callpoints/frmCallPoints.h"
#include "database/frmConnectionTimeout.h"
#include "database/frmFindServer.h"
#include "info/frmSplashscreen.h"
#include "info/frmWhatsNew.h"
#include "reports/ReportDataSource.h"
#include "reports/ReportDocument.h"
#include "reports/frmReportPreview.h"
#include "settings/Product.h"
#include "shell/DesktopIdentity.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QVersionNumber>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

using WindowFactory = std::function<QWidget *(Prompts &)>;
// Test table cells are stored by meta type, so the std::function has to be declared as one before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(WindowFactory)

class TestWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fitsAndTitledOnce_data();
    void fitsAndTitledOnce();
};

namespace {
// What the desktop shows in the title bar: the window's _NET_WM_NAME.
QString desktopTitle(const QWidget &window)
{
    // Asks the X server through a separate client, because windowTitle() only tells what Qt was
    // given, not what it passed on.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
    // The marker text can't equal a real title, so a missing, slow or failing xprop shows up as a
    // readable mismatch in the caller.
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return QStringLiteral("<xprop failed>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    // The greedy group runs to the last quote, so quotes inside the title stay in it, and the
    // replace undoes xprop's escaping: "Report \"A\"" gives Report "A". Output of another form is
    // returned whole, to be seen in the failure message.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"$")).match(out);
    return m.hasMatch() ? m.captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\"")) : out;
}

std::shared_ptr<ReportDocument> smallReport()
{
    ReportDefinition def;
    def.title = QStringLiteral("Call Point Statistics");
    def.detail.height = 285;
    return std::make_shared<ReportDocument>(
        def, std::make_unique<TableDataSource>(QStringList{"CallPoint"}, QList<QVariantList>{{"Bathroom 1"}}));
}
} // namespace

void TestWindows::initTestCase()
{
    // Without the xcb platform there is no X window for xprop to read.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The report preview asks for more than this screen has.
    QVERIFY2(area.height() < 1000, qPrintable(QString::number(area.height())));
}

// Rows hold factories, not windows, so a window is built only when its row runs; the caller owns
// the result. The WindowFactory wrap is needed because a cell's type must match its column's, and
// a bare lambda has its own type.
void TestWindows::fitsAndTitledOnce_data()
{
    QTest::addColumn<WindowFactory>("make");
    QTest::addRow("report preview") << WindowFactory([](Prompts &p) -> QWidget * {
        return new frmReportPreview(smallReport(), p);
    });
    QTest::addRow("call points") << WindowFactory([](Prompts &p) -> QWidget * { return new frmCallPoints(p); });
    QTest::addRow("call point groups")
        << WindowFactory([](Prompts &p) -> QWidget * { return new frmCallPointGroups(p); });
    QTest::addRow("what's new") << WindowFactory([](Prompts &) -> QWidget * { return new frmWhatsNew; });
    QTest::addRow("splash") << WindowFactory([](Prompts &) -> QWidget * {
        return new frmSplashscreen(QVersionNumber(2, 7, 30));
    });
    QTest::addRow("server wait") << WindowFactory([](Prompts &) -> QWidget * {
        // Static because the window is handed its address and outlives this call.
        static bool cancel = false;
        return new frmConnectionTimeout(&cancel);
    });
    QTest::addRow("find server") << WindowFactory([](Prompts &p) -> QWidget * {
        frmFindServer::Environment env;
        env.prompts = &p;
        env.udlPath = QStringLiteral("/nonexistent/DatabaseConnector.UDL");
        return new frmFindServer(env);
    });
}

void TestWindows::fitsAndTitledOnce()
{
    QFETCH(WindowFactory, make);
    // Declared before the window so that it is destroyed after it, as the window may hold a
    // reference to it.
    ScriptedPrompts prompts;
    std::unique_ptr<QWidget> window(make(prompts));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = window->screen()->availableGeometry();
    // The frame counts too, not just the contents. In a 1024x600 area at the origin, a window 600
    // high at y=10 ends at row 609, past the last row 599, and fails.
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                            .arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())
                            .arg(area.width())
                            .arg(area.height())));
    QVERIFY(!window->windowTitle().isEmpty());
    const QString shown = desktopTitle(*window);
    // Qt can append the application's display name to the title it hands the platform, which is
    // how a name could appear twice; the server's copy reveals that.
    QCOMPARE(shown, window->windowTitle());
    QVERIFY2(shown.count(productName()) <= 1, qPrintable(shown));
}

int main(int argc, char *argv[])
{
    // A real X server of a small screen for this program: start again under xvfb-run.
    if (qEnvironmentVariableIsEmpty("QUORVEL_UNDER_XVFB")) {
        // Set before the exec, which passes the environment on; otherwise the restarted program
        // would take this branch again, without end.
        qputenv("QUORVEL_UNDER_XVFB", "1");
        qputenv("QT_QPA_PLATFORM", "xcb");
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1024x600x24 -nolisten tcp")};
        // Starts at argv[0], so the program itself becomes the command: "tst_windows -v2" runs as
        // xvfb-run with its options, then "tst_windows -v2".
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        // Returns only on failure; on success the process is replaced and main begins anew, with
        // the mark set.
        execvp("xvfb-run", args.data());
        perror("xvfb-run");
        return 1;
    }
    QApplication app(argc, argv);
    setDesktopIdentity();
    TestWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windows.moc"
