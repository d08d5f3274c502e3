/*
 * Keeps both ends of one pseudo-terminal open for the object's life: write() feeds the master, and
 * readAvailable() collects what the line discipline sends back there.
 */
#include "Pty.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty()
{
    // Holding the slave open too keeps the master readable after a program closes the device;
    // without it Linux fails such reads.
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios mode{};
    ::tcgetattr(m_slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(m_slave, TCSANOW, &mode);
    m_device = QString::fromLocal8Bit(::ttyname(m_slave));
}

Pty::~Pty()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool Pty::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void Pty::setTerminalMode()
{
    termios mode{};
    ::tcgetattr(m_slave, &mode);
    mode.c_lflag |= ICANON | ECHO | ECHOE;
    mode.c_iflag |= ICRNL;
    mode.c_oflag |= OPOST | ONLCR;
    ::tcsetattr(m_slave, TCSANOW, &mode);
}

QByteArray Pty::readAvailable()
{
    QByteArray result;
    pollfd fd{m_master, POLLIN, 0};
    // The zero timeout ends the loop at once when nothing waits, where a bare read() would block.
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        char buffer[512];
        const auto n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    return result;
}
