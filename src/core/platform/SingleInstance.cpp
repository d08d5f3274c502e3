/*
 * Lets one process per name run by holding a lock file, and uses a local socket to pass a show
 * request to the holder. claim() decides the role: the lock's holder becomes the server, any other
 * caller a short-lived client.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), m_name{name} {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_lock = std::make_unique<QLockFile>(folder + u'/' + m_name + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // a lock left by a crash is stale once its process is gone
    // Zero means no waiting for the lock. A caller without it may spend up to a second connecting
    // and another writing, and gets false even if nobody answers.
    if (!m_lock->tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(1000)) {
            socket.write("show\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A crashed holder can leave its socket file behind, which would make listen() fail; this runs
    // only with the lock held.
    QLocalServer::removeServer(m_name);
    m_server->listen(m_name);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("show"))
                    Q_EMIT showRequested();
                // One request per connection: the socket goes after its first data, or on
                // disconnecting if none came.
                socket->deleteLater();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}
