#pragma once
// The control channel for tests and demos: one command per line, one reply line per command.
// The command set is listed in sim/README.md.
#include "sim/Gateway.h"
#include "sim/LinkFaults.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace dalicfg::sim {

// Cuts one connection's stream into command lines (LF-ended, trimmed). What is left without
// its end once it passes kMaxLine bytes is dropped.
class ControlLines {
public:
    static constexpr qsizetype kMaxLine = 1 << 16;

    // Calls onLine(QString) for every complete line; false when the rest overflowed and was
    // dropped (the caller answers "line too long").
    template <class OnLine>
    bool feed(const QByteArray& bytes, OnLine&& onLine) {
        buffer_ += bytes;
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer_.left(nl)).trimmed();
            buffer_.remove(0, nl + 1);
            onLine(line);
        }
        if (buffer_.size() > kMaxLine) {
            buffer_.clear();
            return false;
        }
        return true;
    }

    // At the end of the stream: a last line without its LF still counts as a line.
    template <class OnLine>
    void finish(OnLine&& onLine) {
        const QString line = QString::fromUtf8(buffer_).trimmed();
        buffer_.clear();
        if (!line.isEmpty()) onLine(line);
    }

private:
    QByteArray buffer_;
};

class ControlConnection;

class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(Gateway& gw, LinkFaults& faults, QObject* parent = nullptr);
    bool start(const QHostAddress& host, quint16 port, QString* error);

    // What the program does for "restart" and "quit".
    std::function<void()> onQuit;
    // "monitor reset|close": ends the monitor port's client connections; returns how many.
    std::function<int(bool reset)> onMonitorCut;

    // One command; `reply` gets the one-line answer (at once, or after a bus exchange).
    void execute(const QString& line, const std::function<void(const QByteArray&)>& reply);

private:
    class Listener;
    void accept(qintptr fd);
    Gateway& gw_;
    LinkFaults& faults_;
    Listener* server_;
};

}  // namespace dalicfg::sim
