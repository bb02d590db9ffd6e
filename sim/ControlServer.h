#pragma once
// The control channel for tests and demos: one command per line, one reply line per command.
// The command set is listed in sim/README.md.
#include "sim/Gateway.h"
#include "sim/LinkFaults.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace dalicfg::sim {

class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(Gateway& gw, LinkFaults& faults, QObject* parent = nullptr);
    bool start(const QHostAddress& host, quint16 port, QString* error);

    // What the program does for "restart" and "quit".
    std::function<void()> onQuit;

    // One command; `reply` gets the one-line answer (at once, or after a bus exchange).
    void execute(const QString& line, const std::function<void(const QByteArray&)>& reply);

private:
    void accept();
    Gateway& gw_;
    LinkFaults& faults_;
    QTcpServer server_;
};

}  // namespace dalicfg::sim
