#include "mirovel/MonSettings.h"

#include "platform/DataFolder.h"
#include "platform/Prompts.h"
#include "platform/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>

namespace dalicfg::mirovel {

namespace {
// Treats the record as an array of integers starting at IP0, so the order of the members is the
// layout of the file; moving one changes what existing files mean.
std::int32_t* fields(MonSettingsRecord& s) { return &s.IP0; }
const std::int32_t* fields(const MonSettingsRecord& s) { return &s.IP0; }
// Stops the build when a member is added without raising kFileSize; the count of 10 in encode()
// has to follow too.
static_assert(sizeof(MonSettingsRecord) == MonSettingsRecord::kFileSize);

void showBox(const QString& text, const QString& caption) {
    platform::prompts().messageBox(text, caption, platform::Icon::Error, platform::Buttons::Ok);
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

QString monSettingsPath() { return platform::dataFolderPath() + kMonSettingsFile; }

namespace {
QString monPortsPath() { return platform::dataFolderPath() + kMonPortsFile; }
}  // namespace

QString LoadMonPortName() {
    QFile f(monPortsPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A port name is a path; a file far larger than one is not ours.
    for (const QByteArray& line : f.read(64 * 1024).split('\n'))
        if (line.startsWith("USB=")) return QString::fromUtf8(line.mid(4)).remove(QLatin1Char('\r'));
    return {};
}

bool SaveMonPortName(const QString& name) {
    // A name with a line break could not be read back as written.
    const bool clean = !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
    const QByteArray bytes = "USB=" + (clean ? name.toUtf8() : QByteArray()) + "\n";
    return platform::EnsureDataFolder() && platform::WriteFileWhole(monPortsPath(), bytes).ok;
}

bool LoadMonSettings(MonSettingsRecord& s) {
    // Only the data folder: a file written anywhere else would not be the one read next time.
    const bool writable = platform::EnsureDataFolder();
    if (!writable)
        showBox(platform::DataFolderMessage(), QStringLiteral("Ошибка открытия"));
    QFile f(monSettingsPath());
    errno = 0;
    // Without a writable folder a file already there is still read: the settings stay the user's.
    if (f.open((writable ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::ExistingOnly)) {
        const QByteArray bytes = f.read(MonSettingsRecord::kFileSize);
        f.close();
        // A short (damaged) file: the fields it lacks take their defaults.
        MonSettingsRecord loaded = MonSettingsRecord::defaults();
        loaded.decode(bytes);
        loaded.clamp();
        s = loaded;
        return true;
    }
    if (!writable) return false;
    if (!f.exists() && f.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        f.close();
        s = MonSettingsRecord::defaults();
        SaveMonSettings(s);
        return true;
    }
    const int error = errno;
    showBox(QStringLiteral("Не удалось открыть/создать файл настроек: %1")
                .arg(error != 0 ? platform::WriteErrorText(error) : f.errorString()),
            QStringLiteral("Ошибка открытия"));
    return false;
}

bool SaveMonSettings(const MonSettingsRecord& s) {
    const QString problem = platform::DataFolderProblem();
    const platform::WriteResult r = problem.isEmpty()
        ? platform::WriteFileWhole(monSettingsPath(), s.encode())
        : platform::WriteResult{false, 0, problem};
    if (r) return true;
    showBox(QStringLiteral("Не удалось сохранить настройки устройства: %1").arg(r.reason),
            QStringLiteral("Ошибка сохранения"));
    return false;
}

}  // namespace dalicfg::mirovel
