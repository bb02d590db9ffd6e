#include "model/LedSettings.h"

#include "dali/Dali.h"
#include "dali/DaliCommands.h"
#include "model/ProfileJson.h"

#include <QList>

namespace dalicfg::model {

namespace d = dali;

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// The allowed values of each line after the sixteen group lines.
struct Range { int lo; int hi; };
Range rangeOfLine(int line)
{
    if (line <= 32)
        return {0, 255};  // scenes
    switch (line) {
    case 33: return {0, 15};    // fade time
    case 34: return {1, 15};    // fade rate
    case 35: return {0, 254};   // max level
    default: return {0, 255};   // min, system failure and power-on level (255 = mask)
    }
}

// A decimal number of at most a few digits; -1 for anything else.
int decimal(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 5)
        return -1;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The line as the user may see it in a message: printable ASCII, shortened.
QString shown(const QByteArray& text)
{
    QString s;
    for (char c : text.left(16))
        s += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'?');
    if (text.size() > 16)
        s += QStringLiteral("...");
    return s;
}

}  // namespace

QByteArray FormatLEDSettingsFile(const LEDSettings& s)
{
    QByteArray out(kBom);
    auto line = [&out](int v) { out += QByteArray::number(v) + "\r\n"; };
    for (bool g : s.groups)
        line(g ? 1 : 0);
    for (std::uint8_t v : s.scenes)
        line(v);
    for (std::uint8_t v : {s.fadeTime, s.fadeRate, s.maxLevel, s.minLevel, s.sysFailureLevel,
                           s.powerOnLevel})
        line(v);
    return out;
}

bool SaveLEDSettingsFile(const QString& path, const LEDSettings& s, QString* why)
{
    return profile::WriteWhole(path, FormatLEDSettingsFile(s), why);
}

LEDSettingsFileParse ParseLEDSettingsFile(const QByteArray& bytes)
{
    LEDSettingsFileParse r;
    if (bytes.size() > kLEDSettingsFileMaxBytes) {
        r.error = QStringLiteral("файл слишком большой для файла настроек светильника");
        return r;
    }
    QByteArray text = bytes.startsWith(kBom) ? bytes.mid(3) : bytes;
    if (text.endsWith('\n'))
        text.chop(1);
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    if (text.isEmpty())
        lines.clear();
    if (lines.size() != kLEDSettingsFileLines) {
        r.error = QStringLiteral("в файле %1 строк, а должно быть %2")
                      .arg(lines.size())
                      .arg(kLEDSettingsFileLines);
        return r;
    }

    int values[kLEDSettingsFileLines] = {};
    for (int i = 16; i < kLEDSettingsFileLines; ++i) {
        const Range range = rangeOfLine(i + 1);
        const int v = decimal(lines[i]);
        if (v < range.lo || v > range.hi) {
            r.line = i + 1;
            r.error = QStringLiteral("строка %1 (\"%2\"): нужно число от %3 до %4")
                          .arg(i + 1)
                          .arg(shown(lines[i]))
                          .arg(range.lo)
                          .arg(range.hi);
            return r;
        }
        values[i] = v;
    }
    LEDSettings& s = r.settings;
    // A group line counts as membership only when it is exactly "1".
    for (int g = 0; g < 16; ++g)
        s.groups[std::size_t(g)] = lines[g] == "1";
    for (int n = 0; n < 16; ++n)
        s.scenes[std::size_t(n)] = std::uint8_t(values[16 + n]);
    s.fadeTime = std::uint8_t(values[32]);
    s.fadeRate = std::uint8_t(values[33]);
    s.maxLevel = std::uint8_t(values[34]);
    s.minLevel = std::uint8_t(values[35]);
    s.sysFailureLevel = std::uint8_t(values[36]);
    s.powerOnLevel = std::uint8_t(values[37]);
    r.ok = true;
    return r;
}

LEDFieldMask FieldsWithKnownColour(const LEDColours& c)
{
    LEDFieldMask m = allLEDFields();
    m[LEDSysFailureLevel] = c.sysFailure.has_value();
    m[LEDPowerOnLevel] = c.powerOn.has_value();
    for (int n = 0; n < 16; ++n)
        m[std::size_t(LEDScene0 + n)] = c.scenes[std::size_t(n)].has_value();
    return m;
}

bool WriteLEDSettings(d::Dali& dl, d::DaliBusState& flags, int addr, const LEDSettings& s,
                      const LEDFieldMask& write, const std::function<void()>& step,
                      LEDFieldMask* written, const LEDColours* colours)
{
    bool fault = false;
    LEDFieldMask sent{};
    // Once the bus reports a fault nothing goes out; the places are still counted. A field
    // counts as written only when all its frames went out (a level written twice: both times).
    std::array<bool, LEDFieldCount> failed{};
    auto send = [&](int field, auto&& command) {
        if (!fault && write[std::size_t(field)]) {
            const bool ok = command();
            sent[std::size_t(field)] = ok && !failed[std::size_t(field)];
            failed[std::size_t(field)] = failed[std::size_t(field)] || !ok;
            fault = flags.busFault;
        }
        if (step)
            step();
    };
    auto config = [&](int field, int cmd, int value) {
        send(field, [&] { return dl.DaliSendConfigWithValue(addr, cmd, value, flags); });
    };
    config(LEDFadeTime, d::StoreDtrAsFadeTime, s.fadeTime);
    config(LEDFadeRate, d::StoreDtrAsFadeRate, s.fadeRate);
    config(LEDMaxLevel, d::StoreDtrAsMaxLevel, s.maxLevel);
    config(LEDMinLevel, d::StoreDtrAsMinLevel, s.minLevel);
    config(LEDMaxLevel, d::StoreDtrAsMaxLevel, s.maxLevel);
    // A level with a known colour goes with it: the temporary colour first, then the store. On
    // colour gear a level without a known colour stays as it is: its plain store would wipe it.
    auto level = [&](int field, int cmd, int value, const MaybeColour* colour) {
        if (!colour) {
            config(field, cmd, value);
            return;
        }
        if (!colour->has_value()) {
            if (step)
                step();
            return;
        }
        send(field, [&] { return StoreLevelWithColour(dl, addr, cmd, value, **colour, flags).sent(); });
    };
    level(LEDSysFailureLevel, d::StoreDtrAsSystemFailureLevel, s.sysFailureLevel,
          colours ? &colours->sysFailure : nullptr);
    level(LEDPowerOnLevel, d::StoreDtrAsPowerOnLevel, s.powerOnLevel,
          colours ? &colours->powerOn : nullptr);
    for (int g = 0; g < 16; ++g)
        send(LEDGroup0 + g, [&] {
            return dl.DaliSendCommandTwice(
                addr, (s.groups[std::size_t(g)] ? d::AddToGroup0 : d::RemoveFromGroup0) + g, flags);
        });
    for (int n = 0; n < 16; ++n)
        level(LEDScene0 + n, d::StoreDtrAsScene0 + n, s.scenes[std::size_t(n)],
              colours ? &colours->scenes[std::size_t(n)] : nullptr);
    if (written)
        *written = sent;
    return !fault;
}

}  // namespace dalicfg::model
