#include "WaitBeforeStart.h"

#include "database/frmConnectionTimeout.h"
#include "settings/Product.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

bool WaitBeforeStart(int seconds, bool &CancelConnect, QWidget *owner, std::chrono::milliseconds tick)
{
    if (seconds < 2)
        return false;

    // On the heap behind a QPointer: an owner destroyed while the delay runs takes the window with it.
    QPointer<frmConnectionTimeout> window = new frmConnectionTimeout{&CancelConnect, owner};
    window->setProgress(0, seconds - 1);
    window->setConnectionMessage(QStringLiteral("Starting ") + productName() + QStringLiteral("..."));
    window->setMessage(QString());
    window->setMessageRight(QString());
    window->show();
    QCoreApplication::processEvents();

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(tick);
    int elapsed = 0;
    bool cancelled = false;

    // One step a tick; the flag is read only here, so Cancel takes effect at the next tick.
    auto step = [&] {
        if (CancelConnect) {
            cancelled = true;
            loop.quit();
            return;
        }
        if (elapsed >= seconds || !window) {
            loop.quit();
            return;
        }
        window->setProgress(elapsed, seconds - 1);
        window->setMessage(QStringLiteral("Please wait %1 seconds").arg(seconds - elapsed));
        ++elapsed;
        timer.start();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, step);
    QTimer::singleShot(0, &loop, step);
    loop.exec();

    if (window) {
        window->close();
        delete window.data();
    }
    return cancelled;
}
