/*
 * Turns the command line into a configuration, builds a simulated bus and gateway from an optional
 * JSON scenario, and runs the servers around them. parseArguments fills the SimConfig; start reads
 * the scenario file, lets loadScenario build the bus and gateway, then creates the servers, which
 * share that one gateway and one set of link faults. startServices takes its ports and serial
 * settings from the gateway's running registers, so restart can stop the servers, apply the stored
 * settings and call it again. Failures come back as false with the error text set; a failed
 * restart is only printed.
 */
#include "sim/SimApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace dalicfg::sim {

namespace {

bool parseHostPort(const QString& text, QHostAddress* host, int* port, QString* error) {
    QString h = text, p;
    const qsizetype colon = text.lastIndexOf(':');
    // The last colon separates the port, except when the text ends in a bracket: "[::1]:502" gives
    // "[::1]" and "502", while "[::1]" is all host. An IPv6 address therefore needs its brackets,
    // as "::1" would be cut at its last colon.
    if (colon >= 0 && !text.endsWith(']')) {
        h = text.left(colon);
        p = text.mid(colon + 1);
    }
    if (h.startsWith('[') && h.endsWith(']')) h = h.mid(1, h.size() - 2);
    if (!h.isEmpty()) {
        if (h == "localhost") *host = QHostAddress::LocalHost;
        else if (!host->setAddress(h)) {
            *error = "bad host: " + h;
            return false;
        }
    }
    if (!p.isEmpty()) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || v > 65535) {
            *error = "bad port: " + p;
            return false;
        }
        *port = v;
    }
    return true;
}

void say(const QString& text) {
    std::fprintf(stderr, "gateway-sim: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

quint16 ipWord(const std::string& dotted, int half, bool* ok) {
    QHostAddress a;
    if (!a.setAddress(QString::fromStdString(dotted)) || a.protocol() != QAbstractSocket::IPv4Protocol) {
        *ok = false;
        return 0;
    }
    const quint32 v = a.toIPv4Address();
    return half == 0 ? quint16(v >> 16) : quint16(v & 0xFFFF);
}

// The scenario's "gateway" object: named settings and raw registers.
void applyGatewayScenario(Gateway& gw, const nlohmann::json& g) {
    if (!g.is_object()) throw std::runtime_error("\"gateway\" must be an object");
    // An integer in lo..hi, compared before any narrowing so that 4294967297 is not 1.
    auto inRange = [](const nlohmann::json& v, long long lo, long long hi) {
        // JSON integers parsed without a minus sign are unsigned. The upper bound is tested first,
        // as unsigned, so the cast to signed for the lower bound cannot overflow; this relies on
        // hi not being negative.
        if (v.is_number_unsigned()) return v.get<unsigned long long>() <= static_cast<unsigned long long>(hi) &&
                                           static_cast<long long>(v.get<unsigned long long>()) >= lo;
        // Negative integers get here. A fraction such as 1.5, a string or a boolean is no integer
        // and fails.
        return v.is_number_integer() && v.get<long long>() >= lo && v.get<long long>() <= hi;
    };
    // Presets one register from a named setting. A missing key leaves the register as the Gateway
    // constructor set it; a value of the wrong type or outside lo..hi throws, which loadScenario
    // turns into its error text.
    auto num = [&](const char* key, int reg, int lo, int hi) {
        if (!g.contains(key)) return;
        if (!inRange(g[key], lo, hi))
            throw std::runtime_error(std::string("gateway.") + key + " must be an integer " +
                                     std::to_string(lo) + ".." + std::to_string(hi));
        gw.presetRegister(reg, quint16(g[key].get<int>()));
    };
    // An address fills two registers, upper half first, so "ip" at 7 also takes 8. Neither is
    // written unless the whole address parsed.
    auto ip = [&](const char* key, int reg) {
        if (!g.contains(key)) return;
        bool ok = g[key].is_string();
        const std::string s = ok ? g[key].get<std::string>() : std::string();
        const quint16 hi = ipWord(s, 0, &ok), lo = ipWord(s, 1, &ok);
        if (!ok) throw std::runtime_error(std::string("gateway.") + key + " must be a dotted IPv4 address");
        gw.presetRegister(reg, hi);
        gw.presetRegister(reg + 1, lo);
    };
    num("hardwareVersion", reg::HardwareVersion, 0, 0xFFFF);
    if (g.contains("firmware")) {
        const auto& f = g["firmware"];
        int major = 0, minor = 0;
        if (!f.is_string() || std::sscanf(f.get<std::string>().c_str(), "%d.%d", &major, &minor) != 2 ||
            major < 0 || major > 255 || minor < 0 || minor > 255)
            throw std::runtime_error("gateway.firmware must be \"MAJOR.MINOR\"");
        // Major in the high byte, minor in the low one: "2.9" becomes 2 * 256 + 9 = 521. The
        // 0..255 check above keeps the two from running into each other.
        gw.presetRegister(reg::FirmwareVersion, quint16(major << 8 | minor));
    }
    if (g.contains("mac")) {
        const auto& m = g["mac"];
        unsigned b[6];
        if (!m.is_string() || std::sscanf(m.get<std::string>().c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1],
                                          &b[2], &b[3], &b[4], &b[5]) != 6)
            throw std::runtime_error("gateway.mac must be \"XX:XX:XX:XX:XX:XX\"");
        // Six bytes go into three registers from Mac0 on, the earlier byte of each pair on top: a
        // MAC starting 02:1A puts 0x021A into the first.
        for (int i = 0; i < 3; ++i) gw.presetRegister(reg::Mac0 + i, quint16((b[2 * i] & 0xFF) << 8 | (b[2 * i + 1] & 0xFF)));
    }
    ip("ip", 7);
    ip("mask", 9);
    ip("defaultGateway", 11);
    num("unitId", reg::UnitId, 0, 247);
    num("tcpPort", reg::TcpPort, 1, 65535);
    num("monitorPort", reg::MonitorPort, 1, 65535);
    num("monitorMode", reg::MonitorMode, 0, 0xFFFF);
    num("rtuSlaveId", reg::RtuSlaveId, 1, 247);
    num("rtuBaud", reg::RtuBaud, 0, 0xFFFF);
    num("rtuParity", reg::RtuParity, 0, 0xFFFF);
    num("rtuStopBits", reg::RtuStopBits, 0, 0xFFFF);
    num("rtuDelay", reg::RtuDelay, 0, 0xFFFF);
    num("relay1", reg::Relay1, 0, 0xFFFF);
    num("relay2", reg::Relay2, 0, 0xFFFF);
    num("busFault", reg::BusFault, 0, 0xFFFF);
    // Raw registers come after the named settings, so an entry here overrides a named one for the
    // same register. Keys are decimal register numbers written as strings, 0 to reg::Count - 1. A
    // bad entry throws with earlier ones already preset, which does no harm because loadScenario
    // then discards the gateway.
    if (g.contains("registers")) {
        const auto& r = g["registers"];
        if (!r.is_object()) throw std::runtime_error("gateway.registers must be an object {\"N\": value}");
        for (auto it = r.begin(); it != r.end(); ++it) {
            bool ok = false;
            const int n = QString::fromStdString(it.key()).toInt(&ok);
            if (!ok || n < 0 || n >= reg::Count || !inRange(it.value(), 0, 0xFFFF))
                throw std::runtime_error("gateway.registers: bad entry \"" + it.key() + "\"");
            gw.presetRegister(n, quint16(it.value().get<int>()));
        }
    }
}

}  // namespace

QString usageText() {
    return QStringLiteral(
        "usage: gateway-sim [--scenario NAME|FILE] [--model ZI1|DI2|DALI-OKTA] [--tcp HOST:PORT]\n"
        "                   [--monitor-port PORT] [--rtu DEVICE] [--usb DEVICE] [--usb-monitor DEVICE]\n"
        "                   [--bus realistic|fast] [--control HOST:PORT] [--verbose]\n"
        "       gateway-sim --help | --version\n"
        "NAME is a shipped scenario (demo, small, ...), FILE a scenario file. See man gateway-sim.\n");
}

// Works from left to right and stops at the first error, or at help or version, leaving later
// arguments unread. Options seen before that have already changed *c, so use it only after a true
// return with neither flag set.
bool parseArguments(const QStringList& args, SimConfig* c, QString* error, bool* helpOnly,
                    bool* versionOnly) {
    *helpOnly = false;
    if (versionOnly) *versionOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. Whatever follows is taken, even text starting with dashes.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        QString v;
        if (a == "-h" || a == "--help") {
            *helpOnly = true;
            return true;
        } else if (a == "--version" && versionOnly) {
            *versionOnly = true;
            return true;
        } else if (a == "--verbose" || a == "-v") {
            c->verbose = true;
        } else if (a == "--scenario") {
            if (!value(&c->scenario)) return false;
        } else if (a == "--model") {
            if (!value(&c->model)) return false;
            Model m;
            if (!parseModel(c->model, &m)) {
                *error = "unknown model: " + c->model;
                return false;
            }
        } else if (a == "--tcp") {
            if (!value(&v) || !parseHostPort(v, &c->tcpHost, &c->tcpPort, error)) return false;
            // Remembered apart from the host and port, because for the Okta model the mere
            // presence of --tcp decides whether startServices opens the TCP side.
            c->tcpGiven = true;
        } else if (a == "--monitor-port") {
            bool ok = false;
            if (!value(&v)) return false;
            c->monitorPort = v.toInt(&ok);
            if (!ok || c->monitorPort < 0 || c->monitorPort > 65535) {
                *error = "bad monitor port: " + v;
                return false;
            }
        } else if (a == "--rtu") {
            if (!value(&c->rtuDevice)) return false;
        } else if (a == "--usb") {
            if (!value(&c->usbDevice)) return false;
        } else if (a == "--usb-monitor") {
            if (!value(&c->usbMonitorDevice)) return false;
        } else if (a == "--bus") {
            if (!value(&v)) return false;
            if (v == "realistic") c->realistic = true;
            else if (v == "fast") c->realistic = false;
            else {
                *error = "--bus realistic|fast";
                return false;
            }
        } else if (a == "--control") {
            if (!value(&v) || !parseHostPort(v, &c->controlHost, &c->controlPort, error)) return false;
            // parseHostPort accepts a host alone and then leaves the port untouched, so a port
            // still negative here means none was given. Port 0 passes.
            if (c->controlPort < 0) {
                *error = "--control needs a port";
                return false;
            }
        } else {
            *error = "unknown argument: " + a;
            return false;
        }
    }
    if (!c->rtuDevice.isEmpty() && !c->usbDevice.isEmpty() && c->rtuDevice == c->usbDevice) {
        *error = "--rtu and --usb cannot share a device";
        return false;
    }
    return true;
}

// Finds the file for a --scenario argument. Anything with a slash or ending in ".json" is a path,
// used as given; the rest is a name looked up in dataDir. So "demo" means the shipped scenario,
// but "demo.json" means a file in the working directory.
bool resolveScenario(const QString& argument, const QString& dataDir, QString* path, QString* error) {
    const QString dir = QDir::cleanPath(QDir(dataDir).absolutePath());
    const bool isPath = argument.contains(QLatin1Char('/')) || argument.endsWith(QLatin1String(".json"));
    QStringList names = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    // Drops the five characters of ".json", leaving the names as the user types them and as the
    // error message lists them.
    for (QString& n : names) n.chop(5);
    if (isPath && QFileInfo::exists(argument)) {
        *path = argument;
        return true;
    }
    // Names are plain file names: no separator, no "..", nothing hidden.
    static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    // The pattern allows dots inside a name, so ".." needs its own test: "a.b" is a name, "a..b"
    // is not.
    const bool isName = !isPath && nameForm.match(argument).hasMatch() && !argument.contains(QLatin1String(".."));
    // The path is built only for a name found in the directory listing, so the match follows the
    // listing's exact spelling.
    if (isName && names.contains(argument)) {
        *path = dir + QLatin1Char('/') + argument + QLatin1String(".json");
        return true;
    }
    if (isPath) *error = "no scenario file " + argument;
    else if (isName) *error = "unknown scenario: " + argument;
    else *error = "not a scenario name: " + argument;
    *error += names.isEmpty() ? "; no scenarios in " + dir
                              : "; the scenarios in " + dir + ": " + names.join(QStringLiteral(", "));
    return false;
}

SimApp::SimApp(SimConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

// Stops the servers while the gateway they refer to still exists.
SimApp::~SimApp() { stopServices(); }

// Builds a bus and gateway without touching *out until everything has succeeded, so after a
// failure the caller still has its old pair. A null text means no scenario: the bus is left
// without loading and the gateway keeps its own defaults.
bool loadScenario(const QByteArray* text, const QString& name, const QString& modelOverride,
                  bool realistic, LoadedScenario* out, QString* error) {
    nlohmann::json scenario = nlohmann::json::object();
    if (text) {
        // With exceptions turned off, a syntax error yields a discarded value, tested on the next
        // line together with JSON that is valid but not an object, such as a list.
        scenario = nlohmann::json::parse(text->cbegin(), text->cend(), nullptr, false);
        if (scenario.is_discarded() || !scenario.is_object()) {
            *error = "scenario " + name + " is not a JSON object";
            return false;
        }
    }
    const nlohmann::json gwJson = scenario.value("gateway", nlohmann::json::object());
    QString modelText = modelOverride;
    // The override wins over the scenario's model. The object test comes first because a "gateway"
    // of another type is only rejected later, by applyGatewayScenario.
    if (modelText.isEmpty() && gwJson.is_object() && gwJson.contains("model") && gwJson["model"].is_string())
        modelText = QString::fromStdString(gwJson["model"].get<std::string>());
    Model model = Model::ZI1;
    if (!modelText.isEmpty() && !parseModel(modelText, &model)) {
        *error = "unknown model: " + modelText;
        return false;
    }

    // Declared before the gateway, which keeps a reference to it: on a failed load the locals are
    // destroyed in reverse order, so the gateway goes first.
    auto bus = std::make_unique<DaliBus>();
    std::unique_ptr<Gateway> gateway;
    try {
        if (scenario.contains("bus")) bus->load(scenario["bus"]);
        gateway = std::make_unique<Gateway>(*bus, model, realistic);
        applyGatewayScenario(*gateway, gwJson);
    } catch (const std::exception& e) {
        *error = "scenario " + name + ": " + QString::fromUtf8(e.what());
        return false;
    }
    out->model = model;
    out->gateway.reset();  // it refers to the bus it replaces
    out->bus = std::move(bus);
    out->gateway = std::move(gateway);
    return true;
}

bool SimApp::start(QString* error) {
    QByteArray text;
    if (!config_.scenario.isEmpty()) {
        // The scenario is opened as a file path, so a shipped name has to go through
        // resolveScenario before it gets here.
        QFile f(config_.scenario);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = "cannot read scenario " + config_.scenario + ": " + f.errorString();
            return false;
        }
        text = f.readAll();
    }
    LoadedScenario loaded;
    if (!loadScenario(config_.scenario.isEmpty() ? nullptr : &text, config_.scenario, config_.model,
                      config_.realistic, &loaded, error))
        return false;
    const Model model = loaded.model;
    // The old gateway has to go before the bus it refers to is replaced on the next line.
    gateway_.reset();
    bus_ = std::move(loaded.bus);
    gateway_ = std::move(loaded.gateway);
    gateway_->setVerbose(config_.verbose);
    // Ports given on the command line are the device's settings from the start.
    if (config_.tcpPort >= 0) gateway_->presetRegister(reg::TcpPort, quint16(config_.tcpPort));
    // Must come before startServices, which reads the ports from the registers. Negative means not
    // given. As a preset counts as stored too, the port also outlasts a restart unless another one
    // is stored meanwhile.
    if (config_.monitorPort >= 0) gateway_->presetRegister(reg::MonitorPort, quint16(config_.monitorPort));

    // Both Modbus sides get the same faults_, so an injected fault is used up by whichever of them
    // sends the next reply.
    tcp_ = std::make_unique<TcpFront>(*gateway_, faults_);
    rtu_ = std::make_unique<SerialFront>(*gateway_, faults_);
    monitor_ = std::make_unique<MonitorServer>();
    connect(gateway_.get(), &Gateway::monitorLine, monitor_.get(), &MonitorServer::send);
    connect(gateway_.get(), &Gateway::restartRequested, this, &SimApp::restart);

    if (!startServices(error)) return false;
    // Opened here and not in startServices, so a restart does not open it again.
    if (!config_.usbMonitorDevice.isEmpty() && !monitor_->openSerial(config_.usbMonitorDevice, error))
        return false;

    // The control channel is outside startServices and stopServices, so it stays reachable while
    // the simulated device restarts.
    if (config_.controlPort >= 0) {
        control_ = std::make_unique<ControlServer>(*gateway_, faults_);
        // Quitting waits for the next turn of the event loop, which lets the command handler that
        // called this return first.
        control_->onQuit = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
        control_->onMonitorCut = [this](bool reset) { return monitor_ ? monitor_->cut(reset) : 0; };
        if (!control_->start(config_.controlHost, quint16(config_.controlPort), error)) return false;
    }
    QString where = QString("%1 on a bus of %2 devices (%3 timing)")
                        .arg(modelName(model)).arg(bus_->deviceCount())
                        .arg(config_.realistic ? "realistic" : "fast");
    // A server that is not listening reports port 0 and is left out of the line, as with Okta
    // without --tcp.
    if (tcp_->port()) where += QString(", Modbus-TCP %1:%2").arg(config_.tcpHost.toString()).arg(tcp_->port());
    if (monitor_->port()) where += QString(", monitor %1").arg(monitor_->port());
    if (!config_.rtuDevice.isEmpty()) where += ", Modbus-RTU " + config_.rtuDevice;
    if (!config_.usbDevice.isEmpty()) where += ", USB " + config_.usbDevice;
    if (control_) where += QString(", control %1").arg(config_.controlPort);
    // Printed only once the requested services have opened, so a script can wait for this line
    // before connecting.
    say("ready: " + where);
    return true;
}

// Opens the servers from the settings in force, at the first start and after each restart. It
// returns at the first failure and leaves what is already open running; stopServices closes that.
bool SimApp::startServices(QString* error) {
    Gateway& gw = *gateway_;
    // The programmer has no Ethernet of its own; it serves TCP only when asked on the command line.
    const bool tcp = gw.model() != Model::Okta || config_.tcpGiven;
    if (tcp) {
        // Only the low byte of the register is the unit id: 0x0105 gives 5.
        if (!tcp_->start(config_.tcpHost, gw.running(reg::TcpPort), gw.running(reg::UnitId) & 0xFF, error))
            return false;
        if (!monitor_->start(config_.tcpHost, gw.running(reg::MonitorPort), error)) return false;
    }
    if (!config_.rtuDevice.isEmpty()) {
        SerialSettings s;
        s.slaveId = gw.running(reg::RtuSlaveId) & 0xFF;
        s.baud = baudFromIndex(gw.running(reg::RtuBaud));
        // baudFromIndex returns 0 for an index outside 0..10; such a register value falls back to
        // 19200 instead of failing the start.
        if (s.baud == 0) s.baud = 19200;
        s.parity = gw.running(reg::RtuParity) & 0xFF;
        // Any value but 0 means two stop bits.
        s.stopBits = gw.running(reg::RtuStopBits) ? 2 : 1;
        // The low byte limits the delay to 255: a register value of 300 gives 44.
        s.replyDelayMs = gw.running(reg::RtuDelay) & 0xFF;
        if (!rtu_->start(config_.rtuDevice, s, error)) return false;
    } else if (!config_.usbDevice.isEmpty()) {
        SerialSettings s;  // the programmer: slave 1 at 115200 8N1, whatever the registers say
        if (!rtu_->start(config_.usbDevice, s, error)) return false;
    }
    return true;
}

// The pointers are still null when start failed early or was never called, and the destructor
// comes through here in that case too.
void SimApp::stopServices() {
    if (tcp_) tcp_->stop();
    if (rtu_) rtu_->stop();
    if (monitor_) monitor_->stop();
}

void SimApp::restart() {
    // Further requests are ignored until the running restart is over; a second one would stop the
    // servers the first had just brought back.
    if (restarting_) return;
    restarting_ = true;
    say("restarting");
    // Let the reply to the restart write leave before the connections drop.
    QTimer::singleShot(20, this, [this] {
        stopServices();
        // The time the device stays unreachable, shorter with fast timing. Both timers have this
        // object as context, so they do not fire once it is destroyed.
        QTimer::singleShot(config_.realistic ? 2000 : 200, this, [this] {
            // The order matters: startServices reads the running registers, so a newly stored port
            // or baud rate takes effect only if it is applied first.
            gateway_->applyStoredSettings();
            QString error;
            if (!startServices(&error)) say("restart: " + error);
            else
                say(QString("back after restart: Modbus-TCP port %1, monitor port %2")
                        .arg(tcp_->port()).arg(monitor_->port()));
            // Cleared after a failure as well, so a later restart request can try again.
            restarting_ = false;
        });
    });
}

}  // namespace dalicfg::sim
