#pragma once
// One gateway (or USB programmer) as the command line addresses it: how to reach it, and a
// session that owns every layer's state for it (link, DALI layer, network tables), so several
// sessions can run side by side on their own threads.
#include "dali/Dali.h"
#include "link/Lexic.h"
#include "model/Network.h"
#include "model/TDALIProfile.h"
#include "platform/SerialDevice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace dalicfg::cli {

struct Connection {
    enum class Kind { Tcp, Rtu, Usb };
    Kind kind = Kind::Tcp;
    QString host;                 // TCP
    int port = 502;               // TCP
    int unit = 1;                 // TCP unit id
    QString device;               // RTU or USB serial device
    platform::LineSettings line;  // RTU (USB is always 115200 8N1)
    int slave = 1;                // RTU slave id

    // "tcp 10.0.6.1:502", "rtu /dev/ttyUSB0", "usb /dev/ttyACM0"
    QString describe() const;
};

// Takes the connection options off the front of args (consumed ones are removed). Returns
// nothing with *error set when they are wrong, or with *error empty when there are none.
std::optional<Connection> TakeConnection(QStringList& args, QString* error);

// What a save or a live diff reads off a bus.
struct BusSnapshot {
    std::vector<model::ProfileRecord> records;  // occupied slots, by address
    std::array<QString, model::kGroupCount> groupNames {};
    std::array<int, model::kAddressCount>
        status {};  // QUERY STATUS of the gear, -1 when not asked (sensors)
    // The device search's product check: 1 where a channel of type 126/127 is the maker's
    // multi-sensor.
    std::array<std::uint8_t, model::kAddressCount> korvis {};
};

class GatewaySession {
public:
    // progress(done, total, phase) is called on the session's thread.
    using Progress = std::function<void(int percent, const QString& phase)>;

    GatewaySession();
    ~GatewaySession();
    GatewaySession(const GatewaySession&) = delete;
    GatewaySession& operator=(const GatewaySession&) = delete;

    // Connects as Kestrane's connection window does: the port, then the device type probe;
    // a serial line must answer as a gateway (RTU) or as the programmer (USB).
    bool open(const Connection& c, QString* error);
    void close();

    // The device search, then every device read as the profile save reads it. With
    // withStatus, also each device's QUERY STATUS. False with *error when the read is not
    // complete (nothing is then to be written from it).
    bool readNetwork(BusSnapshot& out, bool withStatus, const Progress& progress, QString* error);

    model::ProfileWriteResult writeProfile(
        const model::ParsedProfile& profile, const Progress& progress);

    bool connected() const;
    // The session's DALI layer, for bus work the session has no routine of its own for.
    dali::Dali& dali() { return dali_; }

    // The device's identity registers (model, versions, network address) read afresh; false
    // when the read failed.
    bool readIdentity(int* typeCode, link::RegisterImageArray* image);

private:
    link::Link link_;
    dali::Dali dali_ {link_};
    model::NetworkModel net_;
};

}  // namespace dalicfg::cli
