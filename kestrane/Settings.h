#pragma once
// "config.dat": the configurator's settings, 28 little-endian int32 in a fixed order, no header.
// The record in memory is the file's image; every window reads it directly.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace dalicfg::ui {

struct SettingsRecord {
    std::int32_t ip0 = 0;             // last octet (eIP0)
    std::int32_t ip1 = 0;             // eIP1
    std::int32_t ip2 = 0;             // eIP2
    std::int32_t ip3 = 0;             // first octet (eIP3)
    std::int32_t retryWait = 0;       // ms between repeated register requests
    std::int32_t retryCount = 0;      // tries of a register read
    std::int32_t tcpLastUsed = 0;
    std::int32_t tcpAutoConnect = 0;
    std::int32_t tcpSlaveId = 0;
    std::int32_t tcpPort = 0;
    std::int32_t tcpTimeout = 0;      // TCP reply time-out, ms
    std::int32_t rtuLastUsed = 0;
    std::int32_t rtuAutoConnect = 0;
    std::int32_t rtuComPort = 0;      // item index of the COM port list
    std::int32_t rtuAddr = 0;
    std::int32_t rtuBaud = 0;         // item index of the baud list (6 = 19200)
    std::int32_t rtuStopBits = 0;     // item index
    std::int32_t rtuParity = 0;       // item index
    std::int32_t rtuReplyTimeout = 0;
    std::int32_t rtuSendTimeout = 0;
    std::int32_t usbLastUsed = 0;     // no default: kept as in memory on a new file
    std::int32_t usbAutoConnect = 0;  // no default
    std::int32_t usbComPort = 0;      // no default
    std::int32_t showHints = 0;
    std::int32_t offerCalc = 0;
    std::int32_t showVexaTab = 0;
    std::int32_t showGwTab = 0;
    std::int32_t editorAutoConnect = 0;  // no default

    static constexpr int kFields = 28;
    static constexpr int kFileSize = kFields * 4;

    // Every field that has a default gets it; the fields without one are left alone.
    void applyDefaults();
    // Repairs the timing fields, the IP octets, the slave id and the port.
    void applyRanges();

    QByteArray toBytes() const;
    // Reads as far as the data goes; the rest keeps its value.
    void fromBytes(const QByteArray& data);

    std::int32_t& field(int i);
    std::int32_t field(int i) const { return const_cast<SettingsRecord*>(this)->field(i); }
};
static_assert(sizeof(SettingsRecord) == SettingsRecord::kFileSize);

// Where the settings files are kept: the data folder, and nowhere else.
class SettingsFile {
public:
    static QString folderFilePath();
    static QString portsFolderFilePath();
};

// 1 on success, -1 on failure (the error box, with the reason, has been shown; the record is
// unchanged).
int LoadSettings(SettingsRecord& s);
int SaveSettings(const SettingsRecord& s);

// The serial ports last connected to, by name, in "config.ports" beside "config.dat" (whose
// list positions name a different port once ports come or go). Text, one "RTU=" and one "USB="
// line. An empty name: none remembered.
struct PortNames {
    QString rtu;
    QString usb;
    bool operator==(const PortNames&) const = default;
};
PortNames LoadPortNames();
// Written whole or not at all; false when no place took it.
bool SavePortNames(const PortNames& names);

}  // namespace dalicfg::ui
