#include "BackupMenu.h"

#include "database/DatabaseBackup.h"
#include "database/DbTimeouts.h"
#include "platform/AsyncTask.h"
#include "platform/Prompts.h"
#include "station/Station.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>

#include <optional>

QString RunDatabaseBackup(QWidget *window, Station &station, Prompts &prompts)
{
    // The window's events run during a backup: a second click meanwhile does nothing.
    static bool running = false;
    if (running)
        return {};
    running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();

    std::optional<Result<QString>> written;
    {
        // Shown only when the work takes a while (a dump of a large database); nothing to cancel.
        // It lives only as long as the backup: its delayed show must not come up over the result.
        QProgressDialog progress(QStringLiteral("Backing up the database..."), QString(), 0, 1, window);
        progress.setObjectName(QStringLiteral("prgBackup"));
        progress.setWindowTitle(QStringLiteral("Backup"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(1000);
        progress.setAutoClose(false);
        progress.setAutoReset(false);

        if (!station.Connection()) {
            written = Result<QString>::failure(QStringLiteral("The database connection is closed"));
        } else {
            // The backup runs on a thread of its own with a connection of its own, whose statement
            // may run for hours; the station's connection and its call path are not held up.
            DbConnectionPtr conn = station.database().makeConnection(station.database().ConnectionString());
            conn->setStatementTimeout(DbTimeouts::kBackupStatementMs);
            DatabaseBackup::Options options;
            options.folder = station.record().BackupPath;
            options.password = station.database().loginPassword();
            // Progress arrives on the backup's thread; the window is told on its own, and only
            // while the progress window is still there (the pointer is read on the window's thread).
            QPointer<QProgressDialog> shown(&progress);
            options.progress = [shown](int done, int total) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [shown, done, total] {
                        if (!shown)
                            return;
                        shown->setMaximum(total);
                        shown->setValue(done);
                    },
                    Qt::QueuedConnection);
            };

            QEventLoop loop;
            AsyncTask::runThenCallback(
                &loop,
                [conn = std::move(conn), options]() mutable {
                    Result<QString> result = DatabaseBackup::Backup(*conn, options);
                    // Closed and dropped here: a Qt SQL connection ends on the thread that used it.
                    conn->close();
                    conn.reset();
                    return result;
                },
                [&written, &loop](Result<QString> result) {
                    written = std::move(result);
                    loop.quit();
                });
            loop.exec();
        }
    }
    QApplication::restoreOverrideCursor();
    running = false;

    // The application is quitting (every event loop was told to end) before the backup ended.
    if (!written)
        return {};
    if (!written->ok()) {
        prompts.message(written->error + QStringLiteral(" - Backup Failed"), {}, Prompts::Icon::Critical);
        return {};
    }
    prompts.message(QStringLiteral("Backup Complete. Backup was created at the location \n") +
                        QDir::toNativeSeparators(**written),
                    {}, Prompts::Icon::Information);
    return **written;
}
