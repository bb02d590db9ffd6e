#pragma once
// "mconfig.dat": ten little-endian 32-bit integers, 40 bytes, no header.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace dalicfg::mirovel {

struct MonSettingsRecord {
    std::int32_t IP0 = 0;  // last octet of the gateway address
    std::int32_t IP1 = 0;
    std::int32_t IP2 = 0;
    std::int32_t IP3 = 0;  // first octet
    std::int32_t TCPLastOk = 0;
    std::int32_t TCPAutoConnect = 0;
    std::int32_t Port = 0;
    std::int32_t USBLastOk = 0;
    std::int32_t USBAutoConnect = 0;
    std::int32_t COMIndex = 0;

    static constexpr int kFileSize = 40;
    static MonSettingsRecord defaults();  // 10.0.6.1, port 5000, everything else 0

    QByteArray encode() const;
    // Reads what the bytes hold; fields beyond a short file keep the values already in *this.
    void decode(const QByteArray& bytes);
    void clamp();  // octets to at most 255, port to at most 65535

    bool operator==(const MonSettingsRecord&) const = default;
};

inline constexpr const char* kMonSettingsFile = "mconfig.dat";

// The file in the data folder; it is kept nowhere else.
QString monSettingsPath();

// LoadMonSettings: reads (or creates with the defaults) the file. When nothing can be opened or
// created, shows the error box and leaves *s as it was. Returns whether a file was read.
bool LoadMonSettings(MonSettingsRecord& s);
// SaveMonSettings: writes all 40 bytes, whole or not at all; error box when that fails.
bool SaveMonSettings(const MonSettingsRecord& s);

// The programmer's port last connected to, by name, in "mconfig.ports" beside "mconfig.dat"
// (COMIndex names another port once ports come or go): one text line "USB=" + name.
inline constexpr const char* kMonPortsFile = "mconfig.ports";
// Empty when none is remembered.
QString LoadMonPortName();
// Written whole or not at all; false when no place took it.
bool SaveMonPortName(const QString& name);

}  // namespace dalicfg::mirovel
