#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal in raw mode for serial tests: the test writes at the
// controller's end; the program under test opens device() as its serial port.
class Pty
{
public:
    Pty();
    ~Pty();
    Q_DISABLE_COPY_MOVE(Pty)

    bool isValid() const { return m_master >= 0; }
    QString device() const { return m_device; }
    bool write(const QByteArray &bytes);
    // Makes it behave as the terminal a person types at: whole lines, typed text echoed.
    void setTerminalMode();
    // What reached the controller's end since the last call (a terminal's echo), without waiting.
    QByteArray readAvailable();

private:
    int m_master{-1};
    int m_slave{-1};
    QString m_device;
};
