#include "BackupMenu.h"

#include "database/DatabaseBackup.h"
#include "platform/Prompts.h"
#include "station/Station.h"

#include <QApplication>
#include <QDir>
#include <QProgressDialog>

QString RunDatabaseBackup(QWidget *window, Station &station, Prompts &prompts)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();

    const Result<QString> written = [&] {
        // Shown only when the work takes a while (a dump of a large database); nothing to cancel.
        // It lives only as long as the backup: its delayed show must not come up over the result.
        QProgressDialog progress(QStringLiteral("Backing up the database..."), QString(), 0, 1, window);
        progress.setObjectName(QStringLiteral("prgBackup"));
        progress.setWindowTitle(QStringLiteral("Backup"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(1000);
        progress.setAutoClose(false);
        progress.setAutoReset(false);

        DatabaseBackup::Options options;
        options.folder = station.record().BackupPath;
        options.password = station.database().loginPassword();
        options.progress = [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
        };
        const DbConnectionPtr conn = station.Connection();
        return conn ? DatabaseBackup::Backup(*conn, options)
                    : Result<QString>::failure(QStringLiteral("The database connection is closed"));
    }();
    QApplication::restoreOverrideCursor();

    if (!written.ok()) {
        prompts.message(written.error + QStringLiteral(" - Backup Failed"), {}, Prompts::Icon::Critical);
        return {};
    }
    prompts.message(QStringLiteral("Backup Complete. Backup was created at the location \n") +
                        QDir::toNativeSeparators(*written),
                    {}, Prompts::Icon::Information);
    return *written;
}
