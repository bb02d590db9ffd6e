/*
 * Loads and saves the monitor's settings and the remembered USB port name as two small files kept
 * side by side. Both use the same ordered list of folders: loading stops at the first file that
 * opens, saving at the first place that takes the write. The settings record is converted integer
 * by integer, and loaded values are clamped before they reach the caller. Only the settings
 * functions show an error box; those for the port name just return an empty name or false.
 */
#include "mirovel/MonSettings.h"

#include "platform/DataFolder.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace dalicfg::mirovel {

namespace {
// Treats the record as an array of integers starting at IP0, so the order of the members is the
// layout of the file; moving one changes what existing files mean.
std::int32_t* fields(MonSettingsRecord& s) { return &s.IP0; }
const std::int32_t* fields(const MonSettingsRecord& s) { return &s.IP0; }
// Stops the build when a member is added without raising kFileSize; the count of 10 in encode()
// has to follow too.
static_assert(sizeof(MonSettingsRecord) == MonSettingsRecord::kFileSize);

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed or
// short write leaves the earlier file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}
}  // namespace

MonSettingsRecord MonSettingsRecord::defaults() {
    MonSettingsRecord s;
    s.IP0 = 1;
    s.IP1 = 6;
    s.IP2 = 0;
    s.IP3 = 10;
    s.Port = 5000;
    return s;
}

QByteArray MonSettingsRecord::encode() const {
    QByteArray out(kFileSize, '\0');
    for (int i = 0; i < 10; ++i) qToLittleEndian<std::int32_t>(fields(*this)[i], out.data() + 4 * i);
    return out;
}

void MonSettingsRecord::decode(const QByteArray& bytes) {
    // Only whole integers are taken: 10 bytes give n = 2, so IP0 and IP1 are read and the last two
    // bytes are ignored.
    const int n = int(std::min<qsizetype>(bytes.size(), kFileSize)) / 4;
    for (int i = 0; i < n; ++i) fields(*this)[i] = qFromLittleEndian<std::int32_t>(bytes.constData() + 4 * i);
}

void MonSettingsRecord::clamp() {
    for (std::int32_t* v : {&IP0, &IP1, &IP2, &IP3})
        if (*v > 255) *v = 255;
    if (Port > 65535) Port = 65535;
}

QStringList monSettingsCandidates() {
    QStringList paths;
    if (platform::EnsureDataFolder()) paths << platform::dataFolderPath() + kMonSettingsFile;
    paths << QDir::current().absoluteFilePath(kMonSettingsFile);
    return paths;
}

namespace {
QStringList monPortsCandidates() {
    QStringList paths;
    for (const QString& settings : monSettingsCandidates())
        paths << QFileInfo(settings).dir().absoluteFilePath(kMonPortsFile);
    return paths;
}
}  // namespace

QString LoadMonPortName() {
    for (const QString& path : monPortsCandidates()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        // A port name is a path; a file far larger than one is not ours.
        for (const QByteArray& line : f.read(64 * 1024).split('\n'))
            if (line.startsWith("USB=")) return QString::fromUtf8(line.mid(4)).remove(QLatin1Char('\r'));
        // The first file that opens decides, even when it has no USB= line; later folders are not
        // tried.
        return {};
    }
    return {};
}

bool SaveMonPortName(const QString& name) {
    // A name with a line break could not be read back as written.
    const bool clean = !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
    // A name with a line break is stored as empty, which forgets the earlier port and still counts
    // as a successful save.
    const QByteArray bytes = "USB=" + (clean ? name.toUtf8() : QByteArray()) + "\n";
    for (const QString& path : monPortsCandidates())
        if (writeWhole(path, bytes)) return true;
    return false;
}

bool LoadMonSettings(MonSettingsRecord& s) {
    for (const QString& path : monSettingsCandidates()) {
        QFile f(path);
        // Write access is asked for as well, so a read-only file fails here; NewOnly below then
        // refuses it because it exists, and the next folder is tried.
        if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
            const QByteArray bytes = f.read(MonSettingsRecord::kFileSize);
            f.close();
            // A short (damaged) file: the fields it lacks take their defaults.
            MonSettingsRecord loaded = MonSettingsRecord::defaults();
            loaded.decode(bytes);
            loaded.clamp();
            s = loaded;
            return true;
        }
        if (f.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            // Closed before SaveMonSettings replaces the file, as an open handle can block that on
            // Windows.
            f.close();
            s = MonSettingsRecord::defaults();
            SaveMonSettings(s);
            return true;
        }
    }
    platform::prompts().messageBox(QStringLiteral("Не удалось открыть/создать файл настроек"),
                                   QStringLiteral("Ошибка открытия"), platform::Icon::Error,
                                   platform::Buttons::Ok);
    return false;
}

bool SaveMonSettings(const MonSettingsRecord& s) {
    const QByteArray bytes = s.encode();
    for (const QString& path : monSettingsCandidates())
        if (writeWhole(path, bytes)) return true;
    platform::prompts().messageBox(QStringLiteral("Не удалось сохранить настройки устройства"),
                                   QStringLiteral("Ошибка сохранения"), platform::Icon::Error,
                                   platform::Buttons::Ok);
    return false;
}

}  // namespace dalicfg::mirovel
