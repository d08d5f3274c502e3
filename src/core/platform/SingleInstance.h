#pragma once

#include <QObject>

#include <memory>

class QLocalServer;
class QLockFile;

// One station per user: the first start holds a lock file in the runtime
// folder and listens on a local socket; a second start finds the lock, asks the
// running station to show its window, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // Another start asked this station to show itself.
    void showRequested();

public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // True for the first instance; false when another one runs (it has been asked to show itself).
    bool claim();

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server{nullptr};
};
