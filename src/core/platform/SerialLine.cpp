#include "SerialLine.h"

#include "settings/AppSettings.h"

#include <QScopedValueRollback>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

SerialLine::SerialLine(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        if (!m_draining)
            Q_EMIT dataArrived();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A vanished device reports its error again and again while the port
        // stays open: close it at the first report.
        if (m_port.isOpen() && (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)) {
            const QString text = m_port.errorString();
            m_port.close();
            Q_EMIT lost(text);
        }
    });
}

SerialLine::~SerialLine() = default;

SerialLine::OpenResult SerialLine::open(const SerialSettings &settings)
{
    close();
    if (settings.device.isEmpty())
        return {};
    m_port.setPortName(settings.device);
    OpenResult result;
    auto fail = [&] {
        result.ok = false;
        result.errorNumber = int(m_port.error());
        result.errorText = m_port.errorString();
        m_port.close();
        return result;
    };
    if (!m_port.open(QIODevice::ReadOnly))
        return fail();

    QSerialPort::Parity parity = QSerialPort::NoParity;
    if (settings.parity == u"Even")
        parity = QSerialPort::EvenParity;
    else if (settings.parity == u"Odd")
        parity = QSerialPort::OddParity;
    else if (settings.parity == u"Mark")
        parity = QSerialPort::MarkParity;
    else if (settings.parity == u"Space")
        parity = QSerialPort::SpaceParity;
    QSerialPort::StopBits stop = QSerialPort::OneStop;
    if (settings.stopBits == u"1.5")
        stop = QSerialPort::OneAndHalfStop;
    else if (settings.stopBits == u"2")
        stop = QSerialPort::TwoStop;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (settings.flowControl == u"Hardware")
        flow = QSerialPort::HardwareControl;
    else if (settings.flowControl == u"Software")
        flow = QSerialPort::SoftwareControl;

    if (!m_port.setBaudRate(settings.speed) || !m_port.setDataBits(QSerialPort::DataBits(settings.dataBits)) ||
        !m_port.setParity(parity) || !m_port.setStopBits(stop) || !m_port.setFlowControl(flow))
        return fail();
    return result;
}

void SerialLine::close()
{
    if (m_port.isOpen())
        m_port.close();
}

qint64 SerialLine::heldByDevice() const
{
#ifdef Q_OS_UNIX
    int count = 0;
    if (::ioctl(int(m_port.handle()), FIONREAD, &count) == 0)
        return count;
#endif
    return 0;
}

QString SerialLine::readAll()
{
    if (!m_port.isOpen())
        return {};
    // The port fetches from the device when its notifier's event is handled, which
    // comes late after a busy moment; what the device holds is fetched now, so that
    // an empty read means a quiet line and not a busy station. A few rounds at most:
    // a line that keeps sending is read again at its next notice.
    const QScopedValueRollback draining(m_draining, true);
    for (int round = 0; round < 8 && heldByDevice() > 0; ++round) {
        if (!m_port.waitForReadyRead(0))
            break;
    }
    return QString::fromLatin1(m_port.readAll());
}
