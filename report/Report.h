#pragma once
// The commissioning report: what the program knows of a network (its devices with their
// addresses, names, types, groups and settings, the group names, the sensors, the gateway it was
// read through) as one self-contained HTML page, a PDF or a CSV table. Qt Core and Gui only; the
// command line and the configurator write it through the same code.
#include "link/Registers.h"
#include "model/Emergency.h"
#include "model/Network.h"
#include "model/TDALIProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dalicfg::report {

// The gateway or programmer the network was read through.
struct GatewayIdentity {
    QString model;       // "ZI1", "DI2", "DALI-OKTA"
    QString kind;        // "Modbus-DALI шлюз", "Программатор"
    QString firmware;    // "v2.9"
    QString hardware;    // "v3"
    QString mac;         // gateways only
    QString ip;          // the gateway's own address (its registers); gateways only
    QString connection;  // how it was reached: "tcp 10.0.6.1:502", "rtu /dev/ttyUSB0"
};

// From the device type code and a register image that was read from the device.
GatewayIdentity IdentityFromRegisters(int typeCode, const link::RegisterImageArray& image,
                                      const QString& connection);

struct Device {
    model::ProfileRecord record;  // -1 = not known
    bool korvis = false;          // the maker's multi-sensor channel (type 126/127 that passed)
    int status = -1;              // QUERY STATUS, -1 = not asked
};

struct Network {
    QString title;       // the installation's name
    QDateTime created;   // when the report was made
    QString source;      // the profile file or the connection
    std::vector<Device> devices;  // ascending address
    std::array<QString, model::kGroupCount> groupNames{};  // "" = unnamed
    std::optional<GatewayIdentity> gateway;
    bool statusAsked = false;  // the gear was asked for its status (failures are known)
    // Emergency gear (device type 1) as read off the bus; asked only when read from a connection.
    std::vector<model::EmergencyGear> emergency;
    bool emergencyAsked = false;
};

// A profile file's devices (the file says nothing of failures).
Network FromProfile(const model::ParsedProfile& profile);
// What the configurator's tables hold: addresses, types, names, groups, group names.
Network FromTables(const model::NetworkModel& net);
// The levels, fades and scenes of a profile (the working backup in editor mode) added to the
// devices at the same address and of the same type.
void AddSettings(Network& network, const model::ParsedProfile& settings);

enum class Format { Html, Pdf, Csv };
// By the file's extension (.html/.htm, .pdf, .csv, any case); nothing for anything else.
std::optional<Format> FormatOf(const QString& path);
QString UnknownFormatMessage(const QString& path);

QString Html(const Network& network);
// UTF-8 with a byte-order mark, ";"-separated, CR LF, one row per device.
QByteArray Csv(const Network& network);
// The HTML page laid out on A4 by Qt's own PDF writer; needs a QGuiApplication.
QByteArray Pdf(const Network& network);

// Writes the report in the format of the path's extension, whole or not at all. False with
// *error set when the format is unknown or the file could not be written.
bool WriteReport(const QString& path, const Network& network, QString* error);

// Texts used by the report, shared with the tests.
QString GroupLabel(int group, const QString& name);  // the name, or "Группа №" + group
QString KindText(const Device& d);                   // "LED-светильник", "Датчик движения", ...

}  // namespace dalicfg::report
