// The export dialog's rules, offscreen: the file name the scripted prompts give
// is checked, written in its format or refused, with the messages and the beep
// the user gets; and the real save-file dialog behind the desktop's prompts is
// set up to offer "Export", add no extension and replace a file without asking.

#include "ScriptedPrompts.h"
#include "platform/WidgetPrompts.h"
#include "reports/ReportDocument.h"
#include "reports/frmActiveReportsExport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// cancelShowsNothing compares this string whole and desktopDialogSettings splits it at ";;", so
// both the wording and the order of the type lines matter.
const QString kFilters = "Adobe Acrobat Format (*.pdf);;Rich Text Format (*.rtf);;Text Format (*.txt);;"
                         "Excel Format (*.xls);;HTML Format (*.htm);;TIFF Format (*.tif)";

// There is no header in the definition, so a text export starts directly with "Bedroom 1" and a
// line end, which the text rows of fileNames_data rely on.
std::unique_ptr<ReportDocument> listing()
{
    ReportDefinition def;
    def.title = "Call Points";
    def.detail.height = 285;
    def.detail.items << makeField("txtName", "Name", QRect(0, 0, 3000, 283), FontFace{});
    QList<QVariantList> rows;
    for (int i = 0; i < 80; ++i)
        rows << QVariantList{QStringLiteral("Bedroom %1").arg(i + 1)};
    return std::make_unique<ReportDocument>(def, std::make_unique<TableDataSource>(QStringList{"Name"}, rows));
}

// A file that cannot be opened gives an empty array, so comparing it with a non-empty start fails.
// A start can be at most 16 bytes long; the longest in use, the HTML one, has 15.
QByteArray head(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first, and calls fileNames
// once for each row of fileNames_data.
class TestReportExportDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fileNames_data();
    void fileNames();
    void existingFileIsReplacedWithoutAQuestion();
    void cancelShowsNothing();
    void desktopDialogSettings();

private:
    // Shared by all the tests: files written by one are still there for the next, so a test must
    // use its own names or compare with what it found at the start.
    QTemporaryDir m_dir;
};

void TestReportExportDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A dot in the temporary folder's own path would put every row under a dotted folder, and the
    // rows with plain folders would no longer test anything different.
    QVERIFY(!m_dir.path().contains(u'.'));
    // An export into these two folders can only succeed if they exist already. The folder "no such
    // folder" is left out here on purpose, for the Failed row.
    QVERIFY(QDir(m_dir.path()).mkpath("ann.lee"));
    QVERIFY(QDir(m_dir.path()).mkpath("Q1.Reports"));
}

void TestReportExportDialog::fileNames_data()
{
    // The switch in fileNames uses the numbers 0, 1 and 2 for these, since the enum is local to
    // this function. Reordering the names means changing the cases there too.
    enum Outcome { Saved, Invalid, Failed };
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("start"); // of the file written
    QTest::addRow("report.pdf") << "report.pdf" << int(Saved) << QByteArray("%PDF-");
    QTest::addRow("REPORT.PDF") << "REPORT.PDF" << int(Saved) << QByteArray("%PDF-");
    QTest::addRow("Report.Pdf") << "Report.Pdf" << int(Saved) << QByteArray("%PDF-");
    QTest::addRow("text") << "calls.txt" << int(Saved) << QByteArray("Bedroom 1\n");
    QTest::addRow("RTF") << "calls.rtf" << int(Saved) << QByteArray("{\\rtf1");
    QTest::addRow("HTML") << "calls.htm" << int(Saved) << QByteArray("<!DOCTYPE html>");
    QTest::addRow("Excel") << "calls.xls" << int(Saved) << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    // The length is given because the data holds a zero byte; without it the array would end after
    // three bytes.
    QTest::addRow("TIFF") << "calls.tif" << int(Saved) << QByteArray("II*\0", 4);
    QTest::addRow("a dotted folder under a home folder") << "ann.lee/report.pdf" << int(Saved) << QByteArray("%PDF-");
    QTest::addRow("a dotted folder, valid name") << "Q1.Reports/report.txt" << int(Saved) << QByteArray("Bedroom 1\n");
    QTest::addRow("report.html: its last four are HTML") << "report.html" << int(Invalid) << QByteArray();
    QTest::addRow("scan.tiff: its last four are TIFF") << "scan.tiff" << int(Invalid) << QByteArray();
    QTest::addRow("no extension") << "report" << int(Invalid) << QByteArray();
    // Only dots after the last slash count against a name: "ann.lee/report.pdf" is saved, while
    // "report.old.pdf" is refused in either folder although it ends in ".pdf".
    QTest::addRow("a second dot in the name") << "report.old.pdf" << int(Invalid) << QByteArray();
    QTest::addRow("a second dot in a dotted folder") << "ann.lee/report.old.pdf" << int(Invalid) << QByteArray();
    // The name itself is valid, so this row gets past the name check and fails at the writing,
    // with the critical message instead of "Invalid File Name".
    QTest::addRow("a folder that is not there") << "no such folder/report.pdf" << int(Failed) << QByteArray();
}

void TestReportExportDialog::fileNames()
{
    QFETCH(QString, name);
    QFETCH(int, outcome);
    QFETCH(QByteArray, start);
    const QString path = m_dir.filePath(name);
    ScriptedPrompts prompts;
    prompts.queueFileName(path);
    auto report = listing();
    frmActiveReportsExport(prompts).Export(*report);

    const QList<ScriptedPrompts::Shown> &shown = prompts.shown();
    // A failed QCOMPARE returns from the test, so at(1) below is reached only when the message is
    // there.
    QCOMPARE(shown.size(), 2); // the dialog and one message
    const ScriptedPrompts::Shown &message = shown.at(1);
    switch (outcome) {
    case 0: // saved
        QCOMPARE(message.text, "Your report has been saved to " + path);
        QCOMPARE(message.title, "Export Report Message");
        QCOMPARE(prompts.beeps(), 0);
        QCOMPARE(head(path).left(start.size()), start);
        break;
    case 1: // refused
        QCOMPARE(message.text, "Invalid File Name");
        QCOMPARE(message.title, "Export Report Message");
        QCOMPARE(message.buttons, Prompts::Buttons::Ok);
        QCOMPARE(prompts.beeps(), 1);
        QVERIFY(!QFile::exists(path));
        break;
    default: // could not be written
        QCOMPARE(message.title, "Error Message");
        QVERIFY2(message.text.contains(path), qPrintable(message.text));
        QCOMPARE(message.icon, Prompts::Icon::Critical);
        QCOMPARE(prompts.beeps(), 1);
        QVERIFY(!QFile::exists(path));
    }
}

void TestReportExportDialog::existingFileIsReplacedWithoutAQuestion()
{
    const QString path = m_dir.filePath("existing.pdf");
    {
        // The inner block closes the file, so the old text is on disk before the export starts.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an older file");
    }
    ScriptedPrompts prompts;
    prompts.queueFileName(path);
    auto report = listing();
    frmActiveReportsExport(prompts).Export(*report);
    // The list holds the dialog's caption as well as the message, so a question about replacing
    // the file would appear as a third entry.
    QCOMPARE(prompts.texts(), (QStringList{"Save As", "Your report has been saved to " + path}));
    QVERIFY(!prompts.shown().first().confirmOverwrite);
    QCOMPARE(head(path).left(5), "%PDF-");
}

void TestReportExportDialog::cancelShowsNothing()
{
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    ScriptedPrompts prompts; // no file name queued: the dialog is cancelled
    auto report = listing();
    frmActiveReportsExport(prompts).Export(*report);
    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &dialog = prompts.shown().first();
    QVERIFY(dialog.save);
    QCOMPARE(dialog.offeredName, "Export");
    QCOMPARE(dialog.filter, kFilters);
    QVERIFY(!dialog.confirmOverwrite);
    QCOMPARE(prompts.beeps(), 0);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    // Pages are laid out only when a file is to be written, so a cancelled export leaves the count
    // at 0.
    QCOMPARE(report->pageCount(), 0); // nothing was laid out for a file
}

void TestReportExportDialog::desktopDialogSettings()
{
    // The real dialog, answered from the event loop: the type lines in order,
    // "Export" offered, no extension added to a name typed without one, and an
    // existing file taken without a question box.
    const QString existing = m_dir.filePath("there already.pdf");
    {
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Prompts::SaveFileDialog request;
    request.caption = "Save As";
    request.folder = m_dir.path();
    request.fileName = "Export";
    request.filters = kFilters.split(";;");
    request.confirmOverwrite = false;

    struct Case
    {
        QString typed;
        QString expected;
    };
    // The first name has no extension and no file behind it; the second is the full path of the
    // file just made, where an overwrite question could appear.
    for (const Case &c : {Case{"report", m_dir.filePath("report")}, Case{existing, existing}}) {
        WidgetPrompts prompts;
        QStringList filters;
        QString offered;
        QStringList questions;
        // saveFileName blocks in the dialog's own event loop, so the answer has to be queued
        // before the call. The lambda then runs inside that loop, while the locals it captures by
        // reference are still alive.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            filters = dialog->nameFilters();
            if (const QString shots = qEnvironmentVariable("QUORVEL_SHOTS"); !shots.isEmpty() && QDir().mkpath(shots))
                dialog->grab().save(shots + "/b-export-dialog.png");
            // Read before selectFile() below replaces the offered name with the typed one.
            offered = dialog->selectedFiles().value(0);
            // With the first type line chosen, a dialog that added extensions would return
            // "report.pdf" for "report", and the last comparison would fail.
            dialog->selectNameFilter(filters.value(0));
            dialog->selectFile(c.typed);
            // A question box would stop accept(): note it and answer No.
            QTimer::singleShot(0, this, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    questions << box->text();
                    box->reject();
                }
            });
            // accept() is protected in QFileDialog, so it is called by name. The direct connection
            // runs it at once, and isVisible() then tells whether the dialog took the name.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            // A dialog still open here would keep saveFileName from returning and the test would
            // hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        const QString chosen = prompts.saveFileName(request);
        QCOMPARE(filters, request.filters);
        QCOMPARE(offered, m_dir.filePath("Export"));
        QCOMPARE(questions, QStringList());
        QCOMPARE(chosen, c.expected);
    }
}

QTEST_MAIN(TestReportExportDialog)
#include "tst_reportexportdialog.moc"
