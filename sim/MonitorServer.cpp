/*
 * Copies each line handed to send() to the connected TCP sockets and, when one is open, to a
 * serial port. Sockets enter clients_ through accept() and delete themselves on disconnect, which
 * is why the list holds QPointers that may have turned null. send() prunes such entries as it
 * goes, while stop() and cut() empty the list. The serial port has its own open and close, so
 * stop() leaves it running.
 */
#include "sim/MonitorServer.h"

#include <sys/socket.h>

namespace dalicfg::sim {

namespace {
// A client that stops reading must not make the simulator hoard its stream.
constexpr qint64 kMaxBacklog = 1 << 20;
}

MonitorServer::MonitorServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &MonitorServer::accept);
}

bool MonitorServer::start(const QHostAddress& host, quint16 port, QString* error) {
    // A QTcpServer that is already listening refuses listen(), so a repeated start closes the old
    // port first.
    stop();
    if (!server_.listen(host, port)) {
        *error = QString("monitor %1:%2: %3").arg(host.toString()).arg(port).arg(server_.errorString());
        return false;
    }
    return true;
}

void MonitorServer::stop() {
    server_.close();
    for (const QPointer<QTcpSocket>& c : clients_)
        if (c) {
            c->abort();
            c->deleteLater();
        }
    clients_.clear();
}

bool MonitorServer::openSerial(const QString& device, QString* error) {
    closeSerial();
    serial_.setPortName(device);
    if (!serial_.open(QIODevice::ReadWrite)) {
        *error = QString("monitor serial %1: %2").arg(device, serial_.errorString());
        return false;
    }
    serial_.setBaudRate(115200);
    serial_.setDataBits(QSerialPort::Data8);
    serial_.setParity(QSerialPort::NoParity);
    serial_.setStopBits(QSerialPort::OneStop);
    serial_.setFlowControl(QSerialPort::NoFlowControl);
    // The monitor program only listens; whatever it sends is ignored.
    connect(&serial_, &QSerialPort::readyRead, this, [this] { serial_.readAll(); }, Qt::UniqueConnection);
    return true;
}

void MonitorServer::closeSerial() {
    if (serial_.isOpen()) serial_.close();
}

int MonitorServer::clientCount() const {
    int n = 0;
    for (const auto& c : clients_)
        if (c && c->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

int MonitorServer::cut(bool reset) {
    int n = 0;
    for (const QPointer<QTcpSocket>& c : clients_) {
        if (!c || c->state() != QAbstractSocket::ConnectedState) continue;
        ++n;
        if (reset) {
            // SO_LINGER with zero time makes close() send RST instead of FIN.
            const qintptr fd = c->socketDescriptor();
            if (fd >= 0) {
                linger l{1, 0};
                ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            c->abort();
        } else {
            c->disconnectFromHost();
        }
        c->deleteLater();
    }
    clients_.clear();
    return n;
}

void MonitorServer::accept() {
    // One newConnection signal may stand for several waiting sockets, hence the loop.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setParent(this);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Input is read and dropped so that it does not pile up in the socket's buffer.
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        clients_.append(s);
    }
}

void MonitorServer::send(const QByteArray& line) {
    // Walking from the end lets removeAt(i) shift only entries already visited.
    for (qsizetype i = clients_.size() - 1; i >= 0; --i) {
        QTcpSocket* c = clients_[i];
        if (!c || c->state() != QAbstractSocket::ConnectedState) {
            clients_.removeAt(i);
            continue;
        }
        // A client over the limit misses this line but stays connected, and gets lines again once
        // its backlog has drained.
        if (c->bytesToWrite() > kMaxBacklog) continue;
        c->write(line);
    }
    if (serial_.isOpen() && serial_.bytesToWrite() < kMaxBacklog) serial_.write(line);
}

}  // namespace dalicfg::sim
