/*
 * Keeps the settings record and the remembered serial port names in two small files. Each is
 * looked for in the data folder first and in the current directory when that place fails.
 * LoadSettings fills the record from the file, then either writes the defaults to a new or empty
 * file or repairs values that are out of range. Saving replaces a whole file at a time, so an
 * interrupted write leaves the earlier contents in place.
 */
#include "kestrane/Settings.h"

#include "platform/DataFolder.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

namespace dalicfg::ui {

namespace {

constexpr const char* kFileName = "config.dat";
constexpr const char* kPortsFileName = "config.ports";

std::int32_t inRange(std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t fallback)
{
    // A value outside the limits takes the fallback, not the nearest limit: a retryWait of 5
    // becomes 20, not 10.
    return (v < lo || v > hi) ? fallback : v;
}

// Opens an existing file for reading and writing, or creates it; tells whether it is new.
bool openOrCreate(const QString& path, QFile& f, bool& isNew)
{
    f.setFileName(path);
    // An existing file that cannot be opened for both reading and writing is not replaced; the
    // result is false and the caller tries its next place.
    if (f.exists() && f.open(QIODevice::ReadWrite)) {
        isNew = false;
        return true;
    }
    // NewOnly makes the open fail if the file has appeared since the exists test, so it is not
    // mistaken for a new one.
    if (!f.exists() && f.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        isNew = true;
        return true;
    }
    return false;
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it under the real name only in commit, so each
    // failure before that leaves the old file untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit())
        return false;
    // Set after commit, when the new file stands under its final name. A failure here does not
    // turn the save into a failed one.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

}  // namespace

std::int32_t& SettingsRecord::field(int i)
{
    // Treats the record as an array of integers, so the order of the members is the file format:
    // adding, removing or moving one changes the meaning of stored files. The index must be from 0
    // to kFields - 1, as it is not checked.
    return reinterpret_cast<std::int32_t*>(this)[i];
}

void SettingsRecord::applyDefaults()
{
    // The octets are stored last one first, so the default address begins with 10 (ip3) and ends
    // with 1 (ip0).
    ip0 = 1;
    ip1 = 6;
    ip2 = 0;
    ip3 = 10;
    retryWait = 20;
    retryCount = 3;
    tcpLastUsed = 0;
    tcpAutoConnect = 0;
    tcpSlaveId = 1;
    tcpPort = 502;
    tcpTimeout = 500;
    rtuLastUsed = 0;
    rtuAutoConnect = 0;
    rtuComPort = 0;
    rtuAddr = 1;
    rtuBaud = 6;
    rtuStopBits = 0;
    rtuParity = 0;
    rtuReplyTimeout = 2000;
    rtuSendTimeout = 400;
    showHints = 1;
    offerCalc = 1;
    showVexaTab = 0;
    showGwTab = 1;
}

void SettingsRecord::applyRanges()
{
    // A negative octet, id or port cannot be used either; it is treated like a too-large one
    // would be, at the other end of the range.
    for (std::int32_t* o : {&ip0, &ip1, &ip2, &ip3})
        *o = *o > 255 ? 255 : (*o < 0 ? 0 : *o);
    retryWait = inRange(retryWait, 10, 500, 20);
    retryCount = inRange(retryCount, 1, 10, 3);
    if (tcpSlaveId > 63 || tcpSlaveId < 0)
        tcpSlaveId = 0;
    tcpPort = tcpPort > 65535 ? 65535 : (tcpPort < 0 ? 0 : tcpPort);
    tcpTimeout = inRange(tcpTimeout, 10, 800, 500);
    rtuReplyTimeout = inRange(rtuReplyTimeout, 20, 5000, 2000);
    rtuSendTimeout = inRange(rtuSendTimeout, 5, 2000, 400);
}

QByteArray SettingsRecord::toBytes() const
{
    QByteArray out(kFileSize, '\0');
    // The byte order is fixed whatever the machine: tcpPort is field 9, so 502 (0x01F6) is stored
    // from offset 36 as F6 01 00 00.
    for (int i = 0; i < kFields; ++i)
        qToLittleEndian<std::int32_t>(field(i), out.data() + 4 * i);
    return out;
}

void SettingsRecord::fromBytes(const QByteArray& data)
{
    const int n = std::min<int>(data.size(), kFileSize) / 4;
    for (int i = 0; i < n; ++i)
        field(i) = qFromLittleEndian<std::int32_t>(data.constData() + 4 * i);
    // A trailing partial integer is read as far as it goes, over the low bytes.
    const int rest = std::min<int>(data.size(), kFileSize) % 4;
    // With 110 bytes, n is 27 and rest is 2: bytes 108 and 109 replace the low half of the last
    // field and its high half stays as it was.
    if (rest && n < kFields) {
        auto v = static_cast<std::uint32_t>(field(n));
        for (int b = 0; b < rest; ++b) {
            v &= ~(0xFFu << (8 * b));
            v |= std::uint32_t(std::uint8_t(data[4 * n + b])) << (8 * b);
        }
        field(n) = static_cast<std::int32_t>(v);
    }
}

QString SettingsFile::folderFilePath()
{
    return platform::dataFolderPath() + kFileName;
}

QString SettingsFile::currentDirFilePath()
{
    return QDir::current().absoluteFilePath(kFileName);
}

QString SettingsFile::portsFolderFilePath()
{
    return platform::dataFolderPath() + kPortsFileName;
}

QString SettingsFile::portsCurrentDirFilePath()
{
    return QDir::current().absoluteFilePath(kPortsFileName);
}

PortNames LoadPortNames()
{
    // The same place as the settings file: the data folder first, then the current directory.
    QStringList places;
    if (platform::EnsureDataFolder())
        places << SettingsFile::portsFolderFilePath();
    places << SettingsFile::portsCurrentDirFilePath();
    PortNames names;
    // The first file that opens is the one used, even if it holds no names; the two places are not
    // merged. Within a file the last line of a kind wins.
    for (const QString& path : places) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // A port name is a path; a file far larger than a few of them is not ours.
        const QByteArray data = f.read(64 * 1024);
        for (const QByteArray& line : data.split('\n')) {
            const QString l = QString::fromUtf8(line);
            if (l.startsWith(QLatin1String("RTU=")))
                names.rtu = l.mid(4);
            else if (l.startsWith(QLatin1String("USB=")))
                names.usb = l.mid(4);
        }
        break;
    }
    return names;
}

bool SavePortNames(const PortNames& names)
{
    // A name with a line break could not be read back as written.
    auto clean = [](const QString& n) {
        return n.contains(QLatin1Char('\n')) || n.contains(QLatin1Char('\r')) ? QString() : n;
    };
    const QByteArray bytes = "RTU=" + clean(names.rtu).toUtf8() + "\nUSB=" + clean(names.usb).toUtf8() + "\n";
    // A failure in the data folder is not reported as long as the current directory takes the
    // file.
    if (platform::EnsureDataFolder() && writeWhole(SettingsFile::portsFolderFilePath(), bytes))
        return true;
    return writeWhole(SettingsFile::portsCurrentDirFilePath(), bytes);
}

int LoadSettings(SettingsRecord& s)
{
    QFile f;
    bool isNew = false;
    bool opened = false;
    if (platform::EnsureDataFolder())
        opened = openOrCreate(SettingsFile::folderFilePath(), f, isNew);
    if (!opened)
        opened = openOrCreate(SettingsFile::currentDirFilePath(), f, isNew);
    if (!opened) {
        platform::prompts().messageBox(QStringLiteral("Не удалось открыть/создать файл настроек"),
                                       QStringLiteral("Ошибка открытия"), platform::Icon::Error,
                                       platform::Buttons::Ok);
        return -1;
    }
    const QByteArray data = f.read(SettingsRecord::kFileSize);
    // Closed before SaveSettings may replace this file, since Windows does not let an open file be
    // replaced.
    f.close();
    s.fromBytes(data);
    // An empty file is one whose first start was cut short before the defaults went in.
    if (isNew || data.isEmpty()) {
        // Nothing was read in this case, so the fields without a default keep what the caller's
        // record held, and the save writes those values too.
        s.applyDefaults();
        SaveSettings(s);
    } else {
        // The repaired values live in memory only; the file keeps the old ones until the next
        // save.
        s.applyRanges();
    }
    return 1;
}

int SaveSettings(const SettingsRecord& s)
{
    const QByteArray bytes = s.toBytes();
    if (platform::EnsureDataFolder() && writeWhole(SettingsFile::folderFilePath(), bytes))
        return 1;
    if (writeWhole(SettingsFile::currentDirFilePath(), bytes))
        return 1;
    platform::prompts().messageBox(QStringLiteral("Не удалось сохранить настройки устройства"),
                                   QStringLiteral("Ошибка сохранения"), platform::Icon::Error,
                                   platform::Buttons::Ok);
    return -1;
}

}  // namespace dalicfg::ui
