/*
 * Serves a line-based TCP control channel that drives the simulated gateway, its bus and the link
 * faults. The listener hands each accepted descriptor to a ControlConnection, which cuts the input
 * into lines and passes them to ControlServer::execute(). Most replies come back within that call,
 * but a frame sent on the bus may be answered later, so the connection keeps one reply slot per
 * command and writes the slots out strictly in command order. Everything runs from socket
 * notifiers in the event loop, with non-blocking reads and writes.
 */
#include "sim/ControlServer.h"

#include "sim/Commissioning.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>

#include <deque>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dalicfg::sim {

namespace {
// Replies carry no line end; release() adds it. JSON replies have no "OK" in front.
QByteArray ok(const QString& rest = {}) { return rest.isEmpty() ? QByteArray("OK") : ("OK " + rest).toUtf8(); }
QByteArray err(const QString& why) { return ("ERR " + why).toUtf8(); }
// dump() without an indent stays on one line, with line breaks inside strings escaped, which the
// one-line reply needs.
QByteArray json(const nlohmann::json& j) { return QByteArray::fromStdString(j.dump()); }

// Takes decimal or 0x-prefixed hex, so "0x1F" gives 31. *v is left alone on failure, and both
// bounds are inclusive.
bool toInt(const QString& s, int* v, int lo, int hi) {
    bool okay = false;
    const int x = s.startsWith("0x", Qt::CaseInsensitive) ? s.mid(2).toInt(&okay, 16) : s.toInt(&okay);
    if (!okay || x < lo || x > hi) return false;
    *v = x;
    return true;
}
}  // namespace

// Accepted descriptors are taken over by ControlConnection instead of becoming QTcpSockets.
class ControlServer::Listener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    // Called without a check, so it has to be set before listen().
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr fd) override { onConnection(fd); }
};

// One control client on its own descriptor. QTcpSocket ends the connection as soon as the peer
// half-closes, dropping the replies still to be written (and lines not yet read); a scripted
// client (`echo bus | nc -N`) does exactly that after its last line. Here the end of the
// client's stream only means that no more commands come: every command read gets its reply, in
// the order the commands came, and the connection is closed once the last reply is written.
class ControlConnection : public QObject {
public:
    // Being a child of the server, the connection is destroyed with it if the client is still
    // there. The descriptor is made non-blocking because a blocking recv or send would stall the
    // whole event loop.
    ControlConnection(int fd, ControlServer& server)
        : QObject(&server), fd_(fd), server_(server), reader_(fd, QSocketNotifier::Read),
          writer_(fd, QSocketNotifier::Write) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // Replies are short; without this they could be delayed while the kernel gathers more
        // data.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A socket with room in its send buffer counts as writable, so this notifier would fire
        // constantly; flush() turns it on only while output is stuck.
        writer_.setEnabled(false);
        connect(&reader_, &QSocketNotifier::activated, this, [this] { readSome(); });
        connect(&writer_, &QSocketNotifier::activated, this, [this] { flush(); });
    }
    ~ControlConnection() override { end(); }

private:
    // One recv per activation is enough: the notifier fires again while unread data remains.
    void readSome() {
        char buf[16384];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) drop();
            return;
        }
        auto onLine = [this](const QString& line) { command(line); };
        if (n == 0) {
            // At the end of the stream the descriptor stays readable, and the notifier would keep
            // firing.
            reader_.setEnabled(false);
            // Set before the last line runs. If that line is answered at once, flush() may already
            // drop the connection, and the flush() below then returns on fd_ < 0.
            inputDone_ = true;
            lines_.finish(onLine);
            flush();
            return;
        }
        if (!lines_.feed(QByteArray(buf, n), onLine)) {
            // The error takes a slot like any command, so it goes out after the replies still
            // pending before it.
            replies_.emplace_back(QByteArray("ERR line too long"));
            release();
        }
        flush();
    }

    // The slot is added before execute(), which may answer before it returns. With first_ at 3 and
    // two slots waiting, the new command gets number 5. The QPointer covers a reply that arrives
    // after the connection is gone.
    void command(const QString& line) {
        const quint64 id = first_ + replies_.size();
        replies_.emplace_back();
        QPointer<ControlConnection> self = this;
        server_.execute(line, [self, id](const QByteArray& reply) {
            if (self) self->answer(id, reply);
        });
    }

    // A reply (at once, or after a bus exchange); it goes out once those before it have.
    void answer(quint64 id, const QByteArray& reply) {
        // Ignores a number whose slot has already been written out and a second answer to the same
        // command.
        if (id < first_ || id - first_ >= replies_.size() || replies_[id - first_]) return;
        replies_[id - first_] = reply;
        release();
        flush();
    }

    // Moves answered slots to the output only from the front. If "send" is waiting for the bus and
    // "ping" is already answered, the ping reply stays in its slot until the send reply arrives.
    void release() {
        while (!replies_.empty() && replies_.front()) {
            out_ += *replies_.front() + '\n';
            replies_.pop_front();
            ++first_;
        }
    }

    // Writes as much as the socket takes and keeps the rest for the write notifier. MSG_NOSIGNAL
    // turns a vanished client into an error return instead of a SIGPIPE that would end the
    // process.
    void flush() {
        if (fd_ < 0) return;
        while (!out_.isEmpty()) {
            const ssize_t n = ::send(fd_, out_.constData(), size_t(out_.size()), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    writer_.setEnabled(true);
                    return;
                }
                return drop();  // the client is gone
            }
            out_.remove(0, n);
        }
        writer_.setEnabled(false);
        // Reached only with out_ empty, so no reply is cut off by the close.
        if (inputDone_ && replies_.empty()) drop();  // everything asked for is answered
    }

    // Deletion is deferred because the callers are still running inside this object, often in a
    // notifier's signal. Until then fd_ is -1 and flush() does nothing.
    void drop() {
        end();
        deleteLater();
    }

    // Can be called repeatedly. The notifiers are switched off before the close, since the system
    // may give the same descriptor number to a new connection.
    void end() {
        if (fd_ < 0) return;
        reader_.setEnabled(false);
        writer_.setEnabled(false);
        ::close(fd_);
        fd_ = -1;
    }

    int fd_;
    ControlServer& server_;
    QSocketNotifier reader_;
    QSocketNotifier writer_;
    ControlLines lines_;
    // An empty optional marks a command that is not answered yet.
    std::deque<std::optional<QByteArray>> replies_;  // from command number first_ on
    quint64 first_ = 0;
    // Replies already in order but not yet accepted by the socket.
    QByteArray out_;
    bool inputDone_ = false;
};

ControlServer::ControlServer(Gateway& gw, LinkFaults& faults, QObject* parent)
    : QObject(parent), gw_(gw), faults_(faults), server_(new Listener(this)) {
    server_->onConnection = [this](qintptr fd) { accept(fd); };
}

// error must point to a string; it is written only when listening fails.
bool ControlServer::start(const QHostAddress& host, quint16 port, QString* error) {
    if (!server_->listen(host, port)) {
        *error = QString("control %1:%2: %3").arg(host.toString()).arg(port).arg(server_->errorString());
        return false;
    }
    return true;
}

// Nobody keeps the pointer: the connection deletes itself in drop() or goes with its parent, the
// server.
void ControlServer::accept(qintptr fd) { new ControlConnection(int(fd), *this); }

// Every command except "send" replies before this returns. The command word may be in any case,
// while arguments such as "on" must be lower case.
void ControlServer::execute(const QString& line, const std::function<void(const QByteArray&)>& reply) {
    const QString cmd = line.section(' ', 0, 0).toLower();
    const QString rest = line.section(' ', 1).trimmed();
    const QStringList args = rest.split(' ', Qt::SkipEmptyParts);
    std::string why;
    int a = 0, b = 0;
    gw_.logLine("control: " + line);

    if (cmd.isEmpty()) return reply(err("empty command"));
    if (cmd == "ping") return reply(ok(modelName(gw_.model())));
    if (cmd == "fault") {
        // Without an argument the command only reports the present state.
        if (args.size() == 1 && args[0] == "on") gw_.setBusFault(true);
        else if (args.size() == 1 && args[0] == "off") gw_.setBusFault(false);
        else if (!args.isEmpty()) return reply(err("fault on|off"));
        return reply(ok(gw_.busFault() ? "on" : "off"));
    }
    if (cmd == "add") {
        // Parsed from rest rather than args, so spaces inside the JSON survive; with exceptions
        // off, bad input comes back as a discarded value.
        nlohmann::json device = nlohmann::json::parse(rest.toStdString(), nullptr, false);
        if (device.is_discarded() || !device.is_object()) return reply(err("add needs a JSON object"));
        if (!gw_.bus().addDevice(device, &why)) return reply(err(QString::fromStdString(why)));
        return reply(ok(QString::number(gw_.bus().deviceCount())));
    }
    if (cmd == "remove") {
        if (args.size() != 1 || !toInt(args[0], &a, 0, 63)) return reply(err("remove ADDRESS"));
        if (!gw_.bus().removeDevice(a, &why)) return reply(err(QString::fromStdString(why)));
        return reply(ok(QString::number(gw_.bus().deviceCount())));
    }
    if (cmd == "readdress") {
        // "none", "255" and "-1" all become -1, which stands for no target address.
        const bool none = args.size() == 2 && (args[1] == "none" || args[1] == "255" || args[1] == "-1");
        if (args.size() != 2 || !toInt(args[0], &a, 0, 63) || (!none && !toInt(args[1], &b, 0, 63)))
            return reply(err("readdress FROM TO (TO 0..63, or none)"));
        if (!gw_.bus().readdress(a, none ? -1 : b, &why)) return reply(err(QString::fromStdString(why)));
        return reply(ok());
    }
    if (cmd == "reading" || cmd == "sensor") {
        bool okay = false;
        const double v = args.size() == 3 ? args[2].toDouble(&okay) : 0;
        if (args.size() != 3 || !toInt(args[0], &a, 0, 63) || !okay)
            return reply(err("reading ADDRESS WHAT VALUE"));
        if (!gw_.bus().setReading(a, args[1].toStdString(), v, &why))
            return reply(err(QString::fromStdString(why)));
        return reply(ok());
    }
    if (cmd == "linkfault") {
        if (args.size() == 1 && args[0] == "clear") {
            faults_.clear();
            return reply(ok());
        }
        int count = 1;
        if (args.isEmpty() || (args.size() >= 2 && !toInt(args[1], &count, 1, 100000)) || args.size() > 3)
            return reply(err("linkfault KIND [N] [MS] | linkfault clear"));
        LinkFault fault;
        QString problem;
        // args.value(2) is an empty string when MS is not given.
        if (!LinkFaults::parse(args[0], args.value(2), &fault, &problem)) return reply(err(problem));
        faults_.add(fault, count);
        return reply(ok(QString::number(faults_.pending())));
    }
    // Stored and running settings apart; requests to one register lost on the way in.
    if (cmd == "settings") {
        if (args.size() != 1 || (args[0] != "stored" && args[0] != "running"))
            return reply(err("settings stored|running"));
        // Keyed by register number as text. Store lies among the settings but is a command, so it
        // is left out.
        nlohmann::json s = nlohmann::json::object();
        for (int r = reg::Ip0; r <= reg::RtuDelay; ++r)
            if (r != reg::Store)
                s[std::to_string(r)] = args[0] == "stored" ? gw_.stored(r) : gw_.running(r);
        return reply(json(s));
    }
    if (cmd == "regfault") {
        if (args.size() == 1 && args[0] == "clear") {
            // The same call as for "linkfault clear", so neither command clears just its own kind
            // of fault.
            faults_.clear();
            return reply(ok());
        }
        int count = 1;
        if (args.isEmpty() || args.size() > 2 || !toInt(args[0], &a, 0, reg::Count - 1)
            || (args.size() == 2 && !toInt(args[1], &count, 1, 100000)))
            return reply(err("regfault REGISTER [N] | regfault clear"));
        faults_.addRegisterDrop(a, count);
        return reply(ok());
    }
    // Commissioning and command-loss controls for the configurator's tests.
    if (cmd == "commission") {
        Commissioning& c = gw_.commissioning();
        // A hold at 0 behaves like 1, because the count is checked only after a device is found.
        // The reply below shows the state after the change.
        if (args.size() == 2 && args[0] == "hold" && toInt(args[1], &a, 0, 64)) c.holdAfter(a);
        else if (args.size() == 1 && args[0] == "release") c.release();
        else if (args.size() == 2 && args[0] == "pace" && toInt(args[1], &a, 0, 600000)) c.setPace(a);
        else if (!(args.size() == 1 && args[0] == "state"))
            return reply(err("commission hold N | release | pace MS | state"));
        return reply(ok(QString("%1 %2").arg(c.running() ? "running" : "idle", c.held() ? "held" : "free")));
    }
    if (cmd == "ignore") {
        const bool none = args.size() == 2 && args[1] == "none";
        if (args.size() != 2 || !toInt(args[0], &a, 0, 63) || (!none && !toInt(args[1], &b, 0, 255)))
            return reply(err("ignore ADDRESS COMMAND (0..255, or none)"));
        // Adds to what the units on that address already ignore; "none" hears everything again.
        if (!gw_.bus().ignoreCommand(a, none ? -1 : b, &why)) return reply(err(QString::fromStdString(why)));
        return reply(ok());
    }
    if (cmd == "bus" || cmd == "dump") return reply(json(gw_.bus().dump()));
    if (cmd == "log") return reply(json(gw_.frameLog()));
    if (cmd == "clearlog") {
        gw_.clearFrameLog();
        return reply(ok());
    }
    if (cmd == "registers") {
        nlohmann::json r = nlohmann::json::array();
        // Goes through readRegister(), so the command registers show as 0.
        for (int i = 0; i < reg::Count; ++i) r.push_back(gw_.readRegister(i));
        return reply(json(r));
    }
    if (cmd == "register") {
        if (args.isEmpty() || args.size() > 2 || !toInt(args[0], &a, 0, reg::Count - 1))
            return reply(err("register N [VALUE]"));
        if (args.size() == 2) {
            if (!toInt(args[1], &b, 0, 0xFFFF)) return reply(err("value 0..65535"));
            // Presetting skips the checks and actions of a Modbus write: read-only registers can
            // be set, and a command register starts nothing.
            gw_.presetRegister(a, quint16(b));
        }
        return reply(ok(QString::number(gw_.readRegister(a))));
    }
    if (cmd == "send") {
        // The prefix is added when missing, so "send A100" and "send 0xA100" are the same frame.
        if (args.size() != 1 || !toInt(args[0].startsWith("0x", Qt::CaseInsensitive) ? args[0] : "0x" + args[0],
                                       &a, 0, 0xFFFF))
            return reply(err("send HHHH (forward frame in hex)"));
        if (gw_.busFault()) return reply(ok("none"));
        // In fast timing the reply comes before schedule() returns, in realistic timing after the
        // exchange. The lambda holds its own copy of reply because the reference may be gone by
        // then. A refused frame gets no callback, so the error below is its only reply.
        const bool queued = gw_.schedule(std::uint16_t(a), FrameSource::Control, [reply](BusReply r) {
            reply(r.kind == BusReply::None     ? ok("none")
                  : r.kind == BusReply::Answer ? ok(QString("answer %1").arg(r.value))
                                               : ok("collision"));
        });
        if (!queued) reply(err("bus line busy"));
        return;
    }
    if (cmd == "monitor") {
        if (args.size() != 1 || (args[0] != "reset" && args[0] != "close") || !onMonitorCut)
            return reply(err("monitor reset|close"));
        return reply(ok(QString::number(onMonitorCut(args[0] == "reset"))));
    }
    if (cmd == "restart") {
        // Takes the same path as a Modbus write; the restart signal is queued, so this reply is
        // made first.
        gw_.writeRegister(reg::Restart, 85);
        return reply(ok());
    }
    if (cmd == "quit") {
        // Replied before onQuit runs, while the connection still exists to write it.
        reply(ok());
        if (onQuit) onQuit();
        return;
    }
    reply(err("unknown command: " + cmd));
}

}  // namespace dalicfg::sim
