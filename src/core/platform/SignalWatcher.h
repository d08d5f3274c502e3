#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so a headless
// command can end in order (log its close, remove its files).
class SignalWatcher : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void terminationRequested(int signalNumber);

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;
    Q_DISABLE_COPY_MOVE(SignalWatcher)

private:
    QSocketNotifier *m_notifier{nullptr};
};
