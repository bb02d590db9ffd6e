#pragma once
// Colour control gear (device type 8) as the configurator sees it: the colour features, the
// colour temperature limits, the colour in force and the colours stored beside the power-on,
// system-failure and scene levels, read and written through the DALI layer. Every type-8 frame
// has ENABLE DEVICE TYPE 8 right before it. A value that got no answer stays unknown.
#include "dali/Dali.h"

#include <QString>

#include <array>
#include <optional>

namespace dalicfg::model {

// One colour. None: the gear holds no colour there (MASK); a channel of -1 is MASK too.
struct ColourValue {
    enum Kind { None, Tc, Xy, Rgbwaf };
    Kind kind = None;
    int tc = -1;          // mirek
    int x = -1, y = -1;   // 0..65535 for 0..1
    std::array<int, 6> rgbwaf{-1, -1, -1, -1, -1, -1};

    static ColourValue temperature(int mirek)
    {
        ColourValue c;
        c.kind = Tc;
        c.tc = mirek;
        return c;
    }
    friend bool operator==(const ColourValue&, const ColourValue&) = default;
};

using MaybeColour = std::optional<ColourValue>;  // nullopt: no answer

struct ColourGear {
    int address = -1;
    std::optional<int> typeFeatures, status;
    // mirek; nullopt when unanswered or the gear has no Tc.
    std::optional<int> coolest, warmest, physicalCoolest, physicalWarmest;
    MaybeColour actual, powerOn, systemFailure;
    std::array<MaybeColour, 16> scenes{};

    bool tcCapable() const { return typeFeatures && (*typeFeatures & 0x02); }
    bool xyCapable() const { return typeFeatures && (*typeFeatures & 0x01); }
    int channels() const { return typeFeatures ? (*typeFeatures >> 5) & 7 : 0; }
};

// One type-8 query with an 8-bit answer (DTR0 := dtr0 first when given).
std::optional<int> AskColour(dali::Dali& dali, int addr, int cmd, dali::DaliBusState& flags,
                             int dtr0 = -1);
// QUERY COLOUR VALUE for a 16-bit value: the high byte is the answer, the low byte is read from
// DTR0 in the same hold of the bus. 0xFFFF is the gear's "unknown".
std::optional<int> AskColourValue(dali::Dali& dali, int addr, int selector,
                                  dali::DaliBusState& flags);
// The colour the gear reports after the level query `levelQuery` (QUERY ACTUAL LEVEL: the colour
// in force; QUERY SCENE LEVEL n: that scene's colour). A level of MASK has no colour.
// failure, when given, receives the first exchange that got no answer (an answer when none
// failed).
MaybeColour ReadReportedColour(dali::Dali& dali, int addr, int levelQuery, int channels,
                               dali::DaliBusState& flags, dali::DaliResult* failure = nullptr);
// Whether the gear's colour c is the colour asked for: every coordinate or channel asked for
// (not left as it was) equal.
bool ColourMatches(const ColourValue& asked, const ColourValue& c, int channels);
// Features, limits, the colour in force, and (with stored) the stored colours.
// actualFailure, when given, receives why the colour in force is not known (as above).
ColourGear ReadColourGear(dali::Dali& dali, int addr, dali::DaliBusState& flags,
                          bool stored = true, dali::DaliResult* actualFailure = nullptr);

// The temporary colour (DTR1/DTR0/DTR2, ENABLE DEVICE TYPE 8, SET TEMPORARY ...). A colour of
// kind None sets a MASK colour temperature: "no colour" for a following store.
dali::DaliResult SetTemporaryColour(dali::Dali& dali, int addr, const ColourValue& c,
                                    dali::DaliBusState& flags);
// The temporary colour, then ACTIVATE: the colour fades in with the gear's fade time.
dali::DaliResult ApplyColour(dali::Dali& dali, int addr, const ColourValue& c,
                             dali::DaliBusState& flags);
// One Tc step (dali::dt8::ColourTemperatureStepCooler / Warmer).
dali::DaliResult StepColourTemperature(dali::Dali& dali, int addr, int cmd,
                                       dali::DaliBusState& flags);
// DTR1:DTR0 := mirek, DTR2 := which, ENABLE DEVICE TYPE 8, the store twice.
dali::DaliResult StoreColourTemperatureLimit(dali::Dali& dali, int addr, int which, int mirek,
                                             dali::DaliBusState& flags);
// The temporary colour, then DTR0 := level and the ordinary store twice (power on, system
// failure, scene): the gear keeps the colour beside the level.
dali::DaliResult StoreLevelWithColour(dali::Dali& dali, int addr, int storeCmd, int level,
                                      const ColourValue& c, dali::DaliBusState& flags);

int KelvinFromMirek(int mirek);
int MirekFromKelvin(int kelvin);
// "4000 K", "x 0.3127 y 0.3290", "R 100 G 200 ...", "нет", "неизвестно".
QString ColourText(const MaybeColour& c);
// "Tc, xy, RGBWAF (4 канала)", "неизвестно".
QString ColourFeaturesText(std::optional<int> typeFeatures);

}  // namespace dalicfg::model
