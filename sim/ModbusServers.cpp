/*
 * Puts the simulated gateway's registers on Modbus TCP and on a serial line, with Qt's own servers
 * working behind a relay. A TCP client's requests are cut into frames and passed to an inner
 * server on the loopback address; serial bytes go unframed through a pseudo-terminal to an inner
 * RTU server. Replies come back over the same path and are cut into single frames, so that each
 * takes at most one queued link fault before it leaves. Both servers run the same register checks
 * before Qt handles a request. Starting either front first stops what it was running.
 */
#include "sim/ModbusServers.h"

#include <QModbusDataUnit>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace dalicfg::sim {

// --- register logic shared by both servers -------------------------------------------------

QModbusResponse RegisterFace::check(const QModbusPdu& request) const {
    const auto fc = request.functionCode();
    auto fail = [&](int code, const char* why) {
        if (gw_.verbose())
            gw_.logLine(QString("modbus %1 fn %2 %3 -> exception %4 (%5)")
                            .arg(tag_).arg(int(fc)).arg(QString(request.data().toHex())).arg(code).arg(why));
        return QModbusExceptionResponse(fc, QModbusPdu::ExceptionCode(code));
    };
    // Everything but functions 3 and 6 is refused here, so Qt's handling of the other function
    // codes is never reached.
    if (fc != QModbusPdu::ReadHoldingRegisters && fc != QModbusPdu::WriteSingleRegister)
        return fail(mbex::IllegalFunction, "function");
    // Both accepted requests carry two 16-bit numbers: the address, then the quantity for a read
    // or the new value for a write.
    if (request.dataSize() != 4) return fail(mbex::IllegalValue, "length");
    quint16 address = 0, value = 0;
    request.decodeData(&address, &value);
    int code;
    if (fc == QModbusPdu::ReadHoldingRegisters) {
        // 125 registers make 250 data bytes, the most that fits in one Modbus reply.
        if (value < 1 || value > 125) return fail(mbex::IllegalValue, "quantity");
        code = gw_.checkRead(address, value);
    } else {
        code = gw_.checkWrite(address, value);
    }
    if (code != mbex::None) return fail(code, "register");
    if (gw_.verbose())
        gw_.logLine(fc == QModbusPdu::ReadHoldingRegisters
                        ? QString("modbus %1 read %2 x%3").arg(tag_).arg(address).arg(value)
                        : QString("modbus %1 write %2 = %3 (0x%4)").arg(tag_).arg(address).arg(value)
                              .arg(value, 4, 16, QChar('0')));
    // An empty response is not valid in Qt's sense, and processRequest takes that as leave to go
    // on.
    return {};
}

bool RegisterFace::read(QModbusDataUnit* unit) const {
    if (unit->registerType() != QModbusDataUnit::HoldingRegisters) return false;
    const int start = unit->startAddress();
    const int count = int(unit->valueCount());
    // The whole range is checked before the first value is set, so a refused read leaves the unit
    // untouched.
    if (gw_.checkRead(start, count) != mbex::None) return false;
    for (int i = 0; i < count; ++i) unit->setValue(i, gw_.readRegister(start + i));
    return true;
}

bool RegisterFace::write(const QModbusDataUnit& unit) const {
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters) return false;
    for (qsizetype i = 0; i < unit.valueCount(); ++i) {
        const int a = unit.startAddress() + int(i);
        if (gw_.checkWrite(a, unit.value(i)) != mbex::None) return false;
        gw_.writeRegister(a, unit.value(i));
    }
    return true;
}

QModbusResponse SimTcpServer::processRequest(const QModbusPdu& request) {
    // A valid response from check() is always an exception and is sent as it stands. Otherwise
    // Qt's server carries out the request and builds the normal reply.
    QModbusResponse r = face_.check(request);
    return r.isValid() ? r : QModbusTcpServer::processRequest(request);
}

QModbusResponse SimRtuServer::processRequest(const QModbusPdu& request) {
    QModbusResponse r = face_.check(request);
    return r.isValid() ? r : QModbusRtuSerialServer::processRequest(request);
}

// --- TCP --------------------------------------------------------------------------------------

namespace {

void resetConnection(QTcpSocket* s) {
    // SO_LINGER with zero time makes close() send RST instead of FIN.
    const qintptr fd = s->socketDescriptor();
    // The descriptor is -1 when the socket has no open connection, and then there is no option to
    // set. The option must be in place before abort() closes the socket.
    if (fd >= 0) {
        linger l{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    s->abort();
}

// One client connection relayed to the inner QModbusTcpServer.
class TcpRelay : public QObject {
public:
    TcpRelay(QTcpSocket* client, quint16 innerPort, int unitId, Gateway& gw, LinkFaults& faults,
             QObject* parent)
        : QObject(parent), client_(client), gw_(gw), faults_(faults), unitId_(unitId) {
        // The relay becomes the parent of both sockets, so deleting it deletes them too.
        client_->setParent(this);
        client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        inner_ = new QTcpSocket(this);
        // The client may send before the inner connection is up. Those requests wait in pending_
        // and go out here in one write, in the order they came.
        connect(inner_, &QTcpSocket::connected, this, [this] {
            inner_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            inner_->write(pending_);
            pending_.clear();
        });
        connect(client_, &QTcpSocket::readyRead, this, &TcpRelay::fromClient);
        connect(inner_, &QTcpSocket::readyRead, this, &TcpRelay::fromServer);
        connect(client_, &QTcpSocket::disconnected, this, &TcpRelay::finish);
        connect(client_, &QTcpSocket::errorOccurred, this, &TcpRelay::finish);
        connect(inner_, &QTcpSocket::disconnected, this, &TcpRelay::finish);
        connect(inner_, &QTcpSocket::errorOccurred, this, &TcpRelay::finish);
        inner_->connectToHost(QHostAddress::LocalHost, innerPort);
    }

    // For a relay that is deleted straight afterwards: a finish() set off by these aborts only
    // starts a timer, which dies with the relay.
    void drop() {
        client_->abort();
        inner_->abort();
    }

private:
    void finish() {
        // An error and a disconnect may both report the same end, and the aborts below can signal
        // again. The flag lets only the first one schedule the deletion.
        if (finished_) return;
        finished_ = true;
        // Signals may still be on their way; go once the event loop is back.
        QTimer::singleShot(0, this, [this] {
            client_->abort();
            inner_->abort();
            deleteLater();
        });
    }

    void fromClient() {
        in_ += client_->readAll();
        // TCP keeps no message borders, so in_ may hold part of a request or several. Eight bytes
        // are the 7-byte header plus the function code, the shortest request handled.
        while (in_.size() >= 8) {
            const int proto = (quint8(in_[2]) << 8) | quint8(in_[3]);
            const int len = (quint8(in_[4]) << 8) | quint8(in_[5]);
            // The length counts the unit id and what follows it: at least 2 with a function code,
            // at most 1 + 253 = 254. A register read has length 6, which makes a frame of 12
            // bytes.
            if (proto != 0 || len < 2 || len > 254) {
                // Not a Modbus-TCP header: nothing sensible can follow from these bytes.
                gw_.logLine(QString("modbus tcp: %1 garbage bytes dropped").arg(in_.size()));
                in_.clear();
                return;
            }
            if (in_.size() < 6 + len) return;
            QByteArray frame = in_.left(6 + len);
            in_.remove(0, 6 + len);
            const int unit = quint8(frame[6]);
            // A foreign unit id gets no answer at all, so the client runs into its timeout.
            // Testing it before the register drop keeps such requests from using up a drop.
            if (unit != unitId_) {
                gw_.logLine(QString("modbus tcp: request for unit %1 ignored (unit id %2)").arg(unit).arg(unitId_));
                continue;
            }
            // Byte 7 is the function code and bytes 8 and 9 are the register address, high byte
            // first. Only the start address is compared, so a read of 10 to 14 matches a drop on
            // 10 but not one on 12.
            if (frame.size() >= 10 && faults_.takeRegisterDrop((quint8(frame[8]) << 8) | quint8(frame[9]))) {
                gw_.logLine("link fault on tcp request: dropped");
                continue;
            }
            if (inner_->state() == QAbstractSocket::ConnectedState) inner_->write(frame);
            else pending_ += frame;
        }
    }

    void fromServer() {
        out_ += inner_->readAll();
        // One call may bring several replies or a part of one. Passing them on singly makes a
        // fault count mean replies, not reads from the socket.
        while (out_.size() >= 6) {
            const int len = (quint8(out_[4]) << 8) | quint8(out_[5]);
            if (out_.size() < 6 + len) return;
            QByteArray frame = out_.left(6 + len);
            out_.remove(0, 6 + len);
            deliver(frame);
        }
    }

    void deliver(QByteArray frame) {
        auto fault = faults_.take();
        if (!fault) {
            client_->write(frame);
            return;
        }
        gw_.logLine(QString("link fault on tcp reply: %1").arg(faultName(fault->kind)));
        // The timers below may fire after the client socket is gone, so they hold a guarded
        // pointer and test it first.
        QPointer<QTcpSocket> c = client_;
        switch (fault->kind) {
        case LinkFault::Delay:
            // Only this reply is held back; one that arrives in the meantime is sent without
            // waiting for it.
            QTimer::singleShot(fault->ms, this, [c, frame] {
                if (c) c->write(frame);
            });
            break;
        case LinkFault::Drop: break;
        case LinkFault::Corrupt:
            // Modbus-TCP has no checksum and the length still fits, so the client gets a
            // well-formed reply with a wrong last byte: 0x01 becomes 0x5B.
            frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x5A);
            client_->write(frame);
            break;
        case LinkFault::Split: {
            // The 11-byte reply to a one-register read goes out as 5 and then 6 bytes. flush()
            // hands the first part to the system now, so that it does not wait in Qt's buffer and
            // leave with the rest.
            const int half = int(frame.size() / 2);
            client_->write(frame.left(half));
            client_->flush();
            QTimer::singleShot(fault->ms, this, [c, rest = frame.mid(half)] {
                if (c) c->write(rest);
            });
            break;
        }
        case LinkFault::Reset:
            resetConnection(client_);
            // The abort may already have led here through the disconnected signal; a second call
            // does nothing.
            finish();
            break;
        }
    }

    QTcpSocket* client_;
    QTcpSocket* inner_;
    Gateway& gw_;
    LinkFaults& faults_;
    int unitId_;
    // in_ and out_ keep incomplete frames from the client and the inner server until the rest
    // arrives; pending_ keeps whole requests until the inner connection is up.
    QByteArray in_, out_, pending_;
    bool finished_ = false;
};

}  // namespace

TcpFront::TcpFront(Gateway& gw, LinkFaults& faults, QObject* parent)
    : QObject(parent), gw_(gw), faults_(faults) {
    connect(&listener_, &QTcpServer::newConnection, this, &TcpFront::accept);
}

TcpFront::~TcpFront() { stop(); }

bool TcpFront::start(const QHostAddress& host, quint16 port, int unitId, QString* error) {
    stop();
    unitId_ = unitId;
    server_ = new SimTcpServer(gw_, this);
    server_->setServerAddress(unitId);
    server_->setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
    // Port 0 lets the system choose a free port, so the inner server cannot clash with the port
    // clients use. accept() needs the real number, which is looked up below.
    server_->setConnectionParameter(QModbusDevice::NetworkPortParameter, 0);
    if (!server_->connectDevice()) {
        *error = "inner Modbus server: " + server_->errorString();
        stop();
        return false;
    }
    // QModbusTcpServer does not tell which port it bound; its listening socket does.
    const auto sockets = server_->findChildren<QTcpServer*>();
    for (QTcpServer* s : sockets)
        if (s->isListening()) innerPort_ = s->serverPort();
    if (innerPort_ == 0) {
        *error = "inner Modbus server: no listening port";
        stop();
        return false;
    }
    // The public port opens last, so no client is accepted before the inner server and its port
    // are ready.
    if (!listener_.listen(host, port)) {
        *error = QString("Modbus-TCP %1:%2: %3").arg(host.toString()).arg(port).arg(listener_.errorString());
        stop();
        return false;
    }
    return true;
}

void TcpFront::stop() {
    listener_.close();
    // This is a copy of the list, because each deletion below takes the relay out of relays_'s own
    // children.
    const QObjectList relays = relays_.children();
    for (QObject* r : relays) {
        static_cast<TcpRelay*>(r)->drop();
        delete r;
    }
    if (server_) {
        server_->disconnectDevice();
        delete server_;
        server_ = nullptr;
    }
    innerPort_ = 0;
}

void TcpFront::accept() {
    while (QTcpSocket* s = listener_.nextPendingConnection()) {
        if (!server_) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // No pointer is kept: relays_ owns the relay, which deletes itself when either side
        // closes, or is deleted by stop().
        new TcpRelay(s, innerPort_, unitId_, gw_, faults_, &relays_);
    }
}

// --- serial -----------------------------------------------------------------------------------

bool configureSerial(QSerialPort& port, const SerialSettings& s, QString* error) {
    // The chain stops at the first setting the port refuses, and the later ones are then not
    // tried.
    bool ok = port.setBaudRate(s.baud) && port.setDataBits(QSerialPort::Data8) &&
              port.setParity(s.parity == 1   ? QSerialPort::EvenParity
                             : s.parity == 2 ? QSerialPort::OddParity
                                             : QSerialPort::NoParity) &&
              port.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
              port.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok && error) *error = port.errorString();
    return ok;
}

SerialFront::SerialFront(Gateway& gw, LinkFaults& faults, QObject* parent)
    : QObject(parent), gw_(gw), faults_(faults) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialFront::fromDevice);
}

SerialFront::~SerialFront() { stop(); }

bool SerialFront::start(const QString& device, const SerialSettings& settings, QString* error) {
    stop();
    settings_ = settings;
    port_.setPortName(device);
    if (!port_.open(QIODevice::ReadWrite)) {
        *error = QString("serial %1: %2").arg(device, port_.errorString());
        return false;
    }
    QString why;
    // Refused line settings are logged and the start goes on; only a port that cannot be opened
    // ends it.
    if (!configureSerial(port_, settings, &why))
        gw_.logLine(QString("serial %1: settings not taken (%2)").arg(device, why));

    char name[256] = {};
    // Qt's server opens the slave side by the name returned here. slave_ stays open as well, so
    // the master does not see a hangup while the server has its end closed.
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        *error = QString("openpty: %1").arg(strerror(errno));
        stop();
        return false;
    }
    // Raw mode stops the terminal layer from echoing or translating bytes, which would spoil
    // binary frames. The master is made non-blocking because fromServer reads until nothing is
    // left and would otherwise hang there.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SerialFront::fromServer);

    server_ = new SimRtuServer(gw_, this);
    server_->setServerAddress(settings.slaveId);
    server_->setConnectionParameter(QModbusDevice::SerialPortNameParameter, QString::fromLocal8Bit(name));
    server_->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, settings.baud);
    server_->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    server_->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                    settings.parity == 1   ? QSerialPort::EvenParity
                                    : settings.parity == 2 ? QSerialPort::OddParity
                                                           : QSerialPort::NoParity);
    server_->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                    settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    if (!server_->connectDevice()) {
        *error = "inner RTU server: " + server_->errorString();
        stop();
        return false;
    }
    return true;
}

void SerialFront::stop() {
    if (server_) {
        server_->disconnectDevice();
        delete server_;
        server_ = nullptr;
    }
    // The notifier watches master_, so it has to go before that descriptor is closed.
    delete notifier_;
    notifier_ = nullptr;
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    // Reset to -1 so that a second stop() cannot close a descriptor number the system has since
    // given to something else.
    master_ = slave_ = -1;
    if (port_.isOpen()) port_.close();
    replies_.clear();
}

void SerialFront::fromDevice() {
    const QByteArray data = port_.readAll();
    if (master_ < 0 || data.isEmpty()) return;
    qsizetype done = 0;
    // A write may take only part of the data, so the loop goes on from where the last one ended.
    while (done < data.size()) {
        const ssize_t n = ::write(master_, data.constData() + done, size_t(data.size() - done));
        if (n <= 0) break;  // the inner line is full: drop the rest, as a real UART would
        done += n;
    }
}

void SerialFront::fromServer() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        // With the master non-blocking, an empty line gives -1 here, which is the normal way out.
        if (n <= 0) break;
        replies_.append(buf, n);
    }
    // Cut the byte stream into RTU replies: an exception is 5 bytes, a read reply 5 + count,
    // a write echo 8.
    while (replies_.size() >= 2) {
        const quint8 fc = quint8(replies_[1]);
        qsizetype len;
        if (fc & 0x80) len = 5;
        else if (fc >= 1 && fc <= 4) {
            // The third byte gives the number of data bytes. For two registers it is 4, so the
            // reply is 9 bytes: address, function, count, 4 data bytes and 2 of CRC.
            if (replies_.size() < 3) return;
            len = 5 + quint8(replies_[2]);
        } else len = 8;
        if (replies_.size() < len) return;
        QByteArray reply = replies_.left(len);
        replies_.remove(0, len);
        // The configured delay runs before deliver() looks for a fault, so a Delay fault adds its
        // time on top.
        if (settings_.replyDelayMs > 0) {
            QTimer::singleShot(settings_.replyDelayMs, this, [this, reply] { deliver(reply); });
        } else {
            deliver(reply);
        }
    }
}

void SerialFront::deliver(QByteArray reply) {
    // The port may have been closed while the reply waited for its delay. The test comes before
    // take(), so such a reply uses up no fault.
    if (!port_.isOpen()) return;
    auto fault = faults_.take();
    if (!fault) {
        port_.write(reply);
        return;
    }
    gw_.logLine(QString("link fault on serial reply: %1").arg(faultName(fault->kind)));
    switch (fault->kind) {
    case LinkFault::Delay:
        QTimer::singleShot(fault->ms, this, [this, reply] {
            if (port_.isOpen()) port_.write(reply);
        });
        break;
    case LinkFault::Drop:
    case LinkFault::Reset:  // a serial line has no connection to reset: the reply is lost
        break;
    case LinkFault::Corrupt:
        // The last two bytes are the CRC. Changing them with non-zero masks makes it wrong
        // whatever it was, while the data and the length stay as they were.
        reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0xFF);
        reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0x55);
        port_.write(reply);
        break;
    case LinkFault::Split: {
        const qsizetype half = reply.size() / 2;
        port_.write(reply.left(half));
        // RTU marks the end of a frame by silence, so a gap longer than about 3.5 characters can
        // make the receiver see two broken frames.
        QTimer::singleShot(fault->ms, this, [this, rest = reply.mid(half)] {
            if (port_.isOpen()) port_.write(rest);
        });
        break;
    }
    }
}

}  // namespace dalicfg::sim
