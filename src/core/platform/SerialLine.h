#pragma once

#include <QObject>
#include <QSerialPort>

struct SerialSettings;

// The serial line from the call controller: opened by the station's port
// settings, drained without waiting.
class SerialLine : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // The line failed while open (the device went away); it has been closed.
    void lost(const QString &error);
    // Bytes arrived: readAll() has something.
    void dataArrived();

public:
    explicit SerialLine(QObject *parent = nullptr);
    ~SerialLine() override;
    Q_DISABLE_COPY_MOVE(SerialLine)

    struct OpenResult
    {
        bool ok{true};
        int errorNumber{0}; // QSerialPort::SerialPortError
        QString errorText;
    };
    // Closes the line, then opens the settings' device with its line settings.
    // No device (port 0) opens nothing and succeeds.
    OpenResult open(const SerialSettings &settings);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    QString device() const { return m_port.portName(); }

    // Every character received and not yet read, one byte a character, including
    // those the device holds that the port has not fetched yet.
    QString readAll();

private:
    qint64 heldByDevice() const;

    QSerialPort m_port;
    bool m_draining{false}; // fetching in readAll(): no notice of its own bytes
};
