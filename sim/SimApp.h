#pragma once
// gateway-sim as a whole: command line, scenario, the servers, and the restart that brings
// them back with the stored settings.
#include "sim/ControlServer.h"
#include "sim/Gateway.h"
#include "sim/LinkFaults.h"
#include "sim/ModbusServers.h"
#include "sim/MonitorServer.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <memory>

namespace dalicfg::sim {

struct SimConfig {
    QString scenario;
    QString model;  // empty: the scenario's, else ZI1
    bool realistic = true;
    bool verbose = false;
    QHostAddress tcpHost = QHostAddress::LocalHost;
    int tcpPort = -1;      // -1: register 15
    bool tcpGiven = false;
    int monitorPort = -1;  // -1: register 16
    QString rtuDevice, usbDevice, usbMonitorDevice;
    QHostAddress controlHost = QHostAddress::LocalHost;
    int controlPort = -1;  // -1: no control channel
};

// Parses the arguments (without the program name); false with a message on bad ones. --help
// and --version set their flag and end the parse.
bool parseArguments(const QStringList& args, SimConfig* config, QString* error, bool* helpOnly,
                    bool* versionOnly = nullptr);
QString usageText();

// The file a --scenario argument stands for: a path (with a '/' or ending in .json) as given,
// a bare name as NAME.json in dataDir. False with a message listing dataDir's names when the
// file is not there or the name is not one (it cannot reach outside dataDir).
bool resolveScenario(const QString& argument, const QString& dataDir, QString* path, QString* error);

// A scenario's bus and the gateway in front of it.
struct LoadedScenario {
    Model model = Model::ZI1;
    std::unique_ptr<DaliBus> bus;
    std::unique_ptr<Gateway> gateway;  // refers to bus
};

// Builds both from a scenario's text (none: an empty bus and factory registers); false with a
// message naming the scenario when the text is not a usable scenario.
bool loadScenario(const QByteArray* text, const QString& name, const QString& modelOverride,
                  bool realistic, LoadedScenario* out, QString* error);

class SimApp : public QObject {
    Q_OBJECT
public:
    explicit SimApp(SimConfig config, QObject* parent = nullptr);
    ~SimApp() override;
    bool start(QString* error);  // loads the scenario and opens every port

private:
    bool startServices(QString* error);
    void stopServices();
    void restart();

    SimConfig config_;
    std::unique_ptr<DaliBus> bus_;
    std::unique_ptr<Gateway> gateway_;
    LinkFaults faults_;
    std::unique_ptr<TcpFront> tcp_;
    std::unique_ptr<SerialFront> rtu_;
    std::unique_ptr<MonitorServer> monitor_;
    std::unique_ptr<ControlServer> control_;
    bool restarting_ = false;
};

}  // namespace dalicfg::sim
