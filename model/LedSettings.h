#pragma once
// One luminaire's settings as the luminaire tab copies, pastes, files and writes them: the
// copy buffer, the ".bls" settings file (bytes in, record or error out) and the routine that
// writes a record to one luminaire.
#include "model/Colour.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace dalicfg::dali {
class Dali;
struct DaliBusState;
}  // namespace dalicfg::dali

namespace dalicfg::model {

// The fields in the order they are written; Group0 + g and Scene0 + n index the groups and scenes.
enum LEDField : int {
    LEDFadeTime, LEDFadeRate, LEDMaxLevel, LEDMinLevel, LEDSysFailureLevel, LEDPowerOnLevel,
    LEDGroup0, LEDScene0 = LEDGroup0 + 16, LEDFieldCount = LEDScene0 + 16
};
using LEDFieldMask = std::array<bool, LEDFieldCount>;

struct LEDSettings {
    std::uint8_t fadeTime = 4;            // DALI fade time 0..15
    std::uint8_t fadeRate = 7;            // DALI fade rate 1..15
    std::uint8_t maxLevel = 254;
    std::uint8_t minLevel = 0;            // 255 = mask; 0 stands for the physical minimum
    std::uint8_t sysFailureLevel = 254;
    std::uint8_t powerOnLevel = 254;
    std::array<bool, 16> groups{};
    std::array<std::uint8_t, 16> scenes = filledScenes();

    static constexpr std::array<std::uint8_t, 16> filledScenes()
    {
        std::array<std::uint8_t, 16> s{};
        s.fill(255);
        return s;
    }
    friend bool operator==(const LEDSettings&, const LEDSettings&) = default;
};

// The copy buffer. A value the luminaire never answered for is not known and is never pasted,
// filed or written.
struct LEDSettingsBuffer {
    LEDSettings values;
    LEDFieldMask known{};
    bool empty = true;
};

inline LEDFieldMask allLEDFields()
{
    LEDFieldMask m;
    m.fill(true);
    return m;
}

// The ".bls" file: UTF-8 with a byte-order mark, 38 decimal lines ended by CR LF: groups 0..15
// ("1" member), scenes 0..15, fade time, fade rate, max, min, system failure and power-on level.
inline constexpr int kLEDSettingsFileLines = 38;
inline constexpr int kLEDSettingsFileMaxBytes = 4096;
QByteArray FormatLEDSettingsFile(const LEDSettings& s);

struct LEDSettingsFileParse {
    bool ok = false;
    LEDSettings settings;
    int line = 0;   // the line at fault (1-based), 0 for the file as a whole
    QString error;  // for the user, in the interface's language
};
// Pure: takes the file's bytes. A byte-order mark, LF-only line ends and a missing final line
// end are accepted; anything else that does not give 38 values in range is refused.
LEDSettingsFileParse ParseLEDSettingsFile(const QByteArray& bytes);
// Writes the file whole or leaves the old one; `why` gets the reason of a failure.
bool SaveLEDSettingsFile(const QString& path, const LEDSettings& s, QString* why = nullptr);

// Writes the fields set in `write` to the luminaire at addr: fade time, fade rate, maximum,
// minimum, maximum again (the gear refuses a maximum below its present minimum and a minimum above
// its present maximum, so this order reaches every pair), system failure, power-on, the sixteen
// groups (add or remove, each sent twice) and the sixteen scenes. `step` runs after each command
// place, sent or skipped. Returns false when the bus reported a fault, which sends nothing.
// `written`, when given, gets the fields whose every frame went out.
// Colour gear (device type 8) stores the temporary colour beside the system-failure, power-on
// and scene levels; `colours` gives the colour to store with each. A plain store would clear the
// colour the gear keeps there, so a level whose colour is not known (nullopt) is not written.
struct LEDColours {
    MaybeColour sysFailure, powerOn;
    std::array<MaybeColour, 16> scenes{};
};
// True for every field except the levels whose colour in `c` is not known.
LEDFieldMask FieldsWithKnownColour(const LEDColours& c);
bool WriteLEDSettings(dali::Dali& dl, dali::DaliBusState& flags, int addr, const LEDSettings& s,
                      const LEDFieldMask& write, const std::function<void()>& step = {},
                      LEDFieldMask* written = nullptr, const LEDColours* colours = nullptr);

}  // namespace dalicfg::model
