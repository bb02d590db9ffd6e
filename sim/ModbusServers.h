#pragma once
// The two Modbus faces of the gateway. Qt SerialBus does the Modbus work (QModbusTcpServer,
// QModbusRtuSerialServer); the register logic is the shared Gateway, reached through
// readData()/writeData() because dataWritten() stays silent when a write repeats the stored
// value (every DALI configuration command is written twice). A thin relay sits in front of
// each server so that link faults can be applied to the replies on their way out.
#include "sim/Gateway.h"
#include "sim/LinkFaults.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QModbusRtuSerialServer>
#include <QModbusTcpServer>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

namespace dalicfg::sim {

// Shared request checks and register access of both servers.
class RegisterFace {
public:
    RegisterFace(Gateway& gw, const char* tag) : gw_(gw), tag_(tag) {}
    // An exception response, or an invalid PDU when the request may go on to Qt.
    QModbusResponse check(const QModbusPdu& request) const;
    bool read(QModbusDataUnit* unit) const;
    bool write(const QModbusDataUnit& unit) const;
    Gateway& gateway() const { return gw_; }

private:
    Gateway& gw_;
    const char* tag_;
};

class SimTcpServer : public QModbusTcpServer {
public:
    SimTcpServer(Gateway& gw, QObject* parent) : QModbusTcpServer(parent), face_(gw, "tcp") {}

protected:
    QModbusResponse processRequest(const QModbusPdu& request) override;
    bool readData(QModbusDataUnit* unit) const override { return face_.read(unit); }
    bool writeData(const QModbusDataUnit& unit) override { return face_.write(unit); }

private:
    RegisterFace face_;
};

class SimRtuServer : public QModbusRtuSerialServer {
public:
    SimRtuServer(Gateway& gw, QObject* parent) : QModbusRtuSerialServer(parent), face_(gw, "rtu") {}

protected:
    QModbusResponse processRequest(const QModbusPdu& request) override;
    bool readData(QModbusDataUnit* unit) const override { return face_.read(unit); }
    bool writeData(const QModbusDataUnit& unit) override { return face_.write(unit); }

private:
    RegisterFace face_;
};

// Modbus-TCP: the public port. Each client gets its own connection to the QModbusTcpServer on
// a loopback port; requests for another unit id are dropped, replies pass the link faults.
class TcpFront : public QObject {
    Q_OBJECT
public:
    TcpFront(Gateway& gw, LinkFaults& faults, QObject* parent = nullptr);
    ~TcpFront() override;
    bool start(const QHostAddress& host, quint16 port, int unitId, QString* error);
    void stop();  // closes the port and drops every connection
    quint16 port() const { return listener_.serverPort(); }

private:
    void accept();
    Gateway& gw_;
    LinkFaults& faults_;
    QTcpServer listener_;
    QObject relays_;  // parent of the live client relays
    SimTcpServer* server_ = nullptr;
    quint16 innerPort_ = 0;
    int unitId_ = 1;
};

struct SerialSettings {
    int slaveId = 1;
    int baud = 115200;
    int parity = 0;    // 0 none, 1 even, 2 odd
    int stopBits = 1;  // 1 or 2
    int replyDelayMs = 0;
};

// Modbus-RTU on a serial device (one end of a pty pair). The QModbusRtuSerialServer works on a
// pseudo-terminal of our own; the bytes are carried between it and the device.
class SerialFront : public QObject {
    Q_OBJECT
public:
    SerialFront(Gateway& gw, LinkFaults& faults, QObject* parent = nullptr);
    ~SerialFront() override;
    bool start(const QString& device, const SerialSettings& settings, QString* error);
    void stop();

private:
    void fromDevice();
    void fromServer();
    void deliver(QByteArray reply);
    Gateway& gw_;
    LinkFaults& faults_;
    QSerialPort port_;
    SimRtuServer* server_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray replies_;
    SerialSettings settings_;
};

bool configureSerial(QSerialPort& port, const SerialSettings& s, QString* error);

}  // namespace dalicfg::sim
