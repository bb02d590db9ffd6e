// The command vocabulary: names of the IEC 62386-102 commands 0..255 and of the special commands
// 256..275 (address byte 0xA1 + 2 * (n - 256)), and which of them take a value or must be sent
// twice. The command manager's names are kept exactly as it has always shown them; the IEC names
// the bus decoder shows are the same table with the standard wording where the manager's differs,
// plus the device-type commands 224..255.
#include "dali/DaliCommands.h"


namespace dalicfg::dali {

namespace {

// Returns an empty string for a number without a name, and both public lookups depend on that:
// DaliCommandName then writes "Command n" and IecCommandName "COMMAND n". The trailing " [DTR0]"
// matters too, because IecCommandName strips exactly that text.
QString namedCommand(int n) {
    // Numbered families first.
    if (n >= 16 && n <= 31)
        return QStringLiteral("GO TO SCENE %1").arg(n - 16);
    // The scene or group index is the offset from the family's first number, so 67 gives scene 67
    // - 64 = 3. IecCommandName does not show this wording, as iecWording covers the same sixteen
    // numbers and is asked first.
    if (n >= 64 && n <= 79)
        return QStringLiteral("STORE THE DTR SCENE %1 [DTR0]").arg(n - 64);
    if (n >= 80 && n <= 95)
        return QStringLiteral("REMOVE FROM SCENE %1").arg(n - 80);
    if (n >= 96 && n <= 111)
        return QStringLiteral("ADD TO GROUP %1").arg(n - 96);
    if (n >= 112 && n <= 127)
        return QStringLiteral("REMOVE FROM GROUP %1").arg(n - 112);
    if (n >= 176 && n <= 191)
        return QStringLiteral("QUERY SCENE LEVEL %1").arg(n - 176);

    switch (n) {
    case 0: return QStringLiteral("OFF");
    case 1: return QStringLiteral("UP");
    case 2: return QStringLiteral("DOWN");
    case 3: return QStringLiteral("STEP UP");
    case 4: return QStringLiteral("STEP DOWN");
    case 5: return QStringLiteral("RECALL MAX LEVEL");
    case 6: return QStringLiteral("RECALL MIN LEVEL");
    case 7: return QStringLiteral("STEP DOWN AND OFF");
    case 8: return QStringLiteral("ON AND STEP UP");
    case 9: return QStringLiteral("ENABLE DAPC SEQUENCE");
    case 32: return QStringLiteral("RESET");
    case 33: return QStringLiteral("STORE ACTUAL LEVEL IN DTR");
    case 42: return QStringLiteral("STORE DTR AS MAX LEVEL [DTR0]");
    case 43: return QStringLiteral("STORE DTR AS MIN LEVEL [DTR0]");
    case 44: return QStringLiteral("STORE DTR AS SYS FAIL LEVEL [DTR0]");
    case 45: return QStringLiteral("STORE DTR AS PWR ON LEVEL [DTR0]");
    case 46: return QStringLiteral("STORE DTR AS FADE TIME [DTR0]");
    case 47: return QStringLiteral("STORE DTR AS FADE RATE [DTR0]");
    case 128: return QStringLiteral("STORE DTR AS SHORT ADDRESS [DTR0]");
    case 129: return QStringLiteral("ENABLE WRITE MEMORY");
    case 144: return QStringLiteral("QUERY STATUS");
    case 145: return QStringLiteral("QUERY CONTROL GEAR");
    case 146: return QStringLiteral("QUERY LAMP FAILURE");
    case 147: return QStringLiteral("QUERY LAMP POWER ON");
    case 148: return QStringLiteral("QUERY LIMIT ERROR");
    case 149: return QStringLiteral("QUERY RESET STATE");
    case 150: return QStringLiteral("QUERY MISSING SHORT ADDRESS");
    case 151: return QStringLiteral("QUERY VERSION NUMBER");
    case 152: return QStringLiteral("QUERY CONTENT DTR");
    case 153: return QStringLiteral("QUERY DEVICE TYPE");
    case 154: return QStringLiteral("QUERY PHYSICAL MINIMUM LEVEL");
    case 155: return QStringLiteral("QUERY POWER FAILURE");
    case 156: return QStringLiteral("QUERY CONTENT DTR1");
    case 157: return QStringLiteral("QUERY CONTENT DTR2");
    case 160: return QStringLiteral("QUERY ACTUAL LEVEL");
    case 161: return QStringLiteral("QUERY MAX LEVEL");
    case 162: return QStringLiteral("QUERY MIN LEVEL");
    case 163: return QStringLiteral("QUERY POWER ON LEVEL");
    case 164: return QStringLiteral("QUERY SYSTEM FAILURE LEVEL");
    case 165: return QStringLiteral("QUERY FADE TIME FADE RATE");
    case 192: return QStringLiteral("QUERY GROUPS 0 7");
    case 193: return QStringLiteral("QUERY GROUPS 8 15");
    case 194: return QStringLiteral("QUERY RANDOM ADDRESS H");
    case 195: return QStringLiteral("QUERY RANDOM ADDRESS M");
    case 196: return QStringLiteral("QUERY RANDOM ADDRESS L");
    case 197: return QStringLiteral("READ MEMORY LOCATION");
    case 255: return QStringLiteral("QUERY EXTENDED VER NUMBER");
    // Numbers from 256 up are reached through DaliCommandName, since IecCommandName rejects
    // anything above 255. They stand for address bytes, not data bytes: 257 is 0xA1 + 2 * 1 =
    // 0xA3, the header's SpecialDtr0, and 272 is 0xA1 + 2 * 16 = 0xC1, SpecialEnableDeviceType.
    case 256: return QStringLiteral("TERMINATE");
    case 257: return QStringLiteral("DATA TRANSFER REGISTER");
    case 258: return QStringLiteral("INITIALISE");
    case 259: return QStringLiteral("RANDOMISE");
    case 260: return QStringLiteral("COMPARE");
    case 261: return QStringLiteral("WITHDRAW");
    case 264: return QStringLiteral("SEARCHADDRESSH");
    case 265: return QStringLiteral("SEARCHADDRESSM");
    case 266: return QStringLiteral("SEARCHADDRESSL");
    case 267: return QStringLiteral("PROGRAM SHORT ADDRESSESS");
    case 268: return QStringLiteral("VERIFY SHORT ADDRESSESS");
    case 269: return QStringLiteral("QUERY SHORT ADDRESSESS");
    case 270: return QStringLiteral("PHYSICAL SELECTION");
    case 272: return QStringLiteral("ENABLE DEVICE X");
    case 273: return QStringLiteral("DATA TRANSFER REG1");
    case 274: return QStringLiteral("DATA TRANSFER REG2");
    case 275: return QStringLiteral("WRITE MEMORY LOCATION");
    default: return {};
    }
}

}  // namespace

QString DaliCommandName(int n) {
    if (n == -1)
        return QStringLiteral("DIRECT ARC POWER");
    // The last valid number is kDaliCommandListSize - 2 = 275, because one list entry is taken by
    // -1. Outside -1..275 the result is empty, while a gap inside the range still gets text: 10
    // becomes "Command 10".
    if (n < -1 || n >= kDaliCommandListSize - 1)
        return {};
    const QString name = namedCommand(n);
    return name.isEmpty() ? QStringLiteral("Command %1").arg(n) : name;
}

const QStringList& DaliCommandList() {
    // Built once, on the first call. The language makes this initialisation thread-safe, and
    // callers may keep the returned reference because the list is static.
    static const QStringList list = [] {
        QStringList l;
        l.reserve(kDaliCommandListSize);
        l << QStringLiteral("[999] ") + DaliCommandName(-1);
        // Unnamed numbers get an entry too, so that position and number stay in step: command n
        // sits at index n + 1. Leaving them out would shift the entries behind them. Padding to
        // three digits gives "[005] RECALL MAX LEVEL" at index 6.
        for (int n = 0; n < kDaliCommandListSize - 1; ++n)
            l << QStringLiteral("[%1] ").arg(n, 3, 10, QLatin1Char('0')) + DaliCommandName(n);
        return l;
    }();
    return list;
}

// Expects the manager's numbering, where -1 is direct arc power and the value is the level itself.
// The special commands are accepted as a block from 256 up, with no upper bound tested here.
bool DaliCommandTakesValue(int n) {
    return n == -1 || (n >= 42 && n <= 47) || (n >= 64 && n <= 79) || n >= 256;
}

// 32..129 is tested as a block, so unnamed numbers inside it, such as 34, count as well.
// IecCommandKind reuses this test to recognise configuration commands, so a change here also
// alters the kinds the bus decoder reports. 258 and 259 are INITIALISE and RANDOMISE.
bool DaliCommandSentTwice(int n) {
    return (n >= 32 && n <= 129) || n == 258 || n == 259;
}

namespace {

// One row of a device-type table. The name points at a string literal, so nothing is owned or
// freed, and it must stay within Latin-1 because IecCommandName converts it with fromLatin1.
struct TypeEntry {
    int cmd;
    const char* name;
    // More than a label: FrameExpectsAnswer waits for a reply to an extended command only when
    // this is Query, and FrameDecoder carries the device type over to a repeated frame only when
    // it is Configuration. Changing it changes how later lines are paired and named.
    CommandKind kind;
};

constexpr CommandKind kCmd = CommandKind::Command;
constexpr CommandKind kQuery = CommandKind::Query;
constexpr CommandKind kConfig = CommandKind::Configuration;

// Application extended commands by device type (IEC 62386-202, -205, -206, -207, -209).
constexpr TypeEntry kType1[] = {
    {224, "REST", kCmd}, {225, "INHIBIT", kCmd}, {226, "RE-LIGHT/RESET INHIBIT", kCmd},
    {227, "START FUNCTION TEST", kCmd}, {228, "START DURATION TEST", kCmd}, {229, "STOP TEST", kCmd},
    {230, "RESET FUNCTION TEST DONE FLAG", kCmd}, {231, "RESET DURATION TEST DONE FLAG", kCmd},
    {232, "RESET LAMP TIME", kCmd}, {233, "STORE DTR AS EMERGENCY LEVEL", kConfig},
    {234, "STORE TEST DELAY TIME HIGH BYTE", kConfig}, {235, "STORE TEST DELAY TIME LOW BYTE", kConfig},
    {236, "STORE FUNCTION TEST INTERVAL", kConfig}, {237, "STORE DURATION TEST INTERVAL", kConfig},
    {238, "STORE TEST EXECUTION TIMEOUT", kConfig}, {239, "STORE PROLONG TIME", kConfig},
    {240, "START IDENTIFICATION", kCmd}, {241, "QUERY BATTERY CHARGE", kQuery},
    {242, "QUERY TEST TIMING", kQuery}, {243, "QUERY DURATION TEST RESULT", kQuery},
    {244, "QUERY LAMP EMERGENCY TIME", kQuery}, {245, "QUERY LAMP TOTAL OPERATION TIME", kQuery},
    {246, "QUERY EMERGENCY LEVEL", kQuery}, {247, "QUERY EMERGENCY MIN LEVEL", kQuery},
    {248, "QUERY EMERGENCY MAX LEVEL", kQuery}, {249, "QUERY RATED DURATION", kQuery},
    {250, "QUERY EMERGENCY MODE", kQuery}, {251, "QUERY FEATURES", kQuery},
    {252, "QUERY FAILURE STATUS", kQuery}, {253, "QUERY EMERGENCY STATUS", kQuery},
    {254, "PERFORM DTR0 SELECTED FUNCTION", kCmd},
};
// Tables may have holes and need no order, since typeEntry scans them row by row. A number without
// a row, such as 226 here, is shown as "EXTENDED COMMAND 226" and counts as a Command.
constexpr TypeEntry kType4[] = {
    {224, "REFERENCE SYSTEM POWER", kConfig}, {225, "SELECT DIMMING CURVE", kConfig},
    {238, "QUERY DIMMING CURVE", kQuery}, {246, "QUERY RMS LOAD CURRENT", kQuery},
    {248, "QUERY LOAD RATING", kQuery},
};
// The same number means different things by type: 225 selects the dimming curve in type 4, sets
// the 0-10 V range here and enables the current protector in type 6. A number alone therefore
// cannot be looked up.
constexpr TypeEntry kType5[] = {
    {224, "SET OUTPUT RANGE 1-10 V", kConfig}, {225, "SET OUTPUT RANGE 0-10 V", kConfig},
    {227, "SWITCH OFF INTERNAL PULL-UP", kConfig}, {229, "SELECT DIMMING CURVE", kConfig},
    {238, "QUERY DIMMING CURVE", kQuery},
};
constexpr TypeEntry kType6[] = {
    {224, "REFERENCE SYSTEM POWER", kConfig}, {225, "ENABLE CURRENT PROTECTOR", kConfig},
    {227, "SELECT DIMMING CURVE", kConfig}, {238, "QUERY DIMMING CURVE", kQuery},
};
// The SET TEMPORARY rows are plain commands and the STORE rows are configuration, so FrameDecoder
// lets a repeated STORE keep the device type but not a repeated SET TEMPORARY.
constexpr TypeEntry kType8[] = {
    {224, "SET TEMPORARY X-COORDINATE", kCmd}, {225, "SET TEMPORARY Y-COORDINATE", kCmd},
    {226, "ACTIVATE", kCmd}, {227, "X-COORDINATE STEP UP", kCmd}, {228, "X-COORDINATE STEP DOWN", kCmd},
    {229, "Y-COORDINATE STEP UP", kCmd}, {230, "Y-COORDINATE STEP DOWN", kCmd},
    {231, "SET TEMPORARY COLOUR TEMPERATURE", kCmd}, {232, "COLOUR TEMPERATURE STEP COOLER", kCmd},
    {233, "COLOUR TEMPERATURE STEP WARMER", kCmd}, {234, "SET TEMPORARY PRIMARY N DIMLEVEL", kCmd},
    {235, "SET TEMPORARY RGB DIMLEVEL", kCmd}, {236, "SET TEMPORARY WAF DIMLEVEL", kCmd},
    {237, "SET TEMPORARY RGBWAF CONTROL", kCmd}, {238, "COPY REPORT TO TEMPORARY", kCmd},
    {240, "STORE TY PRIMARY N", kConfig}, {241, "STORE XY COORDINATE PRIMARY N", kConfig},
    {242, "STORE COLOUR TEMPERATURE LIMIT", kConfig}, {243, "STORE GEAR FEATURES/STATUS", kConfig},
    {245, "ASSIGN COLOUR TO LINKED CHANNEL", kConfig}, {246, "START AUTO CALIBRATION", kCmd},
    {247, "QUERY GEAR FEATURES/STATUS", kQuery}, {248, "QUERY COLOUR STATUS", kQuery},
    {249, "QUERY COLOUR TYPE FEATURES", kQuery}, {250, "QUERY COLOUR VALUE", kQuery},
    {251, "QUERY RGBWAF CONTROL", kQuery}, {252, "QUERY ASSIGNED COLOUR", kQuery},
};

const TypeEntry* typeEntry(int cmd, int deviceType) {
    // The parameter is generic because each table is an array of its own length, hence its own
    // type; taking it by reference keeps that length for the loop. The returned pointer stays
    // valid, as the tables have static storage.
    auto find = [cmd](const auto& table) -> const TypeEntry* {
        for (const TypeEntry& e : table)
            if (e.cmd == cmd) return &e;
        return nullptr;
    };
    switch (deviceType) {
    case 1: return find(kType1);
    case 4: return find(kType4);
    case 5: return find(kType5);
    case 6: return find(kType6);
    case 8: return find(kType8);
    // An unknown type, or -1 for none enabled, gives the same null as a missing row, so callers
    // need a single fallback.
    default: return nullptr;
    }
}

// Where the standard wording differs from the manager's.
QString iecWording(int n) {
    if (n >= 64 && n <= 79)
        return QStringLiteral("STORE DTR AS SCENE %1").arg(n - 64);
    // Only wordings that differ by more than the " [DTR0]" suffix need a case, since
    // IecCommandName removes that suffix itself; 42 and 46, for example, have none. Text returned
    // here is shown unaltered, and empty means the manager's name applies.
    switch (n) {
    case 33: return QStringLiteral("STORE ACTUAL LEVEL IN DTR0");
    case 44: return QStringLiteral("STORE DTR AS SYSTEM FAILURE LEVEL");
    case 45: return QStringLiteral("STORE DTR AS POWER ON LEVEL");
    case 152: return QStringLiteral("QUERY CONTENT DTR0");
    case 165: return QStringLiteral("QUERY FADE TIME/FADE RATE");
    case 192: return QStringLiteral("QUERY GROUPS 0-7");
    case 193: return QStringLiteral("QUERY GROUPS 8-15");
    case 255: return QStringLiteral("QUERY EXTENDED VERSION NUMBER");
    default: return {};
    }
}

}  // namespace

QString IecCommandName(int cmd, int deviceType) {
    if (cmd < 0 || cmd > 255) return {};
    // 255 is left out on purpose: its meaning does not depend on the device type, so it falls
    // through to iecWording.
    if (cmd >= 224 && cmd < 255) {
        if (const TypeEntry* e = typeEntry(cmd, deviceType)) return QString::fromLatin1(e->name);
        return QStringLiteral("EXTENDED COMMAND %1").arg(cmd);
    }
    // The override must be asked before namedCommand, which also has a name for these numbers and
    // would win otherwise.
    if (QString w = iecWording(cmd); !w.isEmpty()) return w;
    QString name = namedCommand(cmd);
    if (name.isEmpty()) return QStringLiteral("COMMAND %1").arg(cmd);
    // The suffix is seven characters with its leading space, so 42 becomes "STORE DTR AS MAX
    // LEVEL". The count has to change together with the literal.
    if (name.endsWith(QLatin1String(" [DTR0]"))) name.chop(7);
    return name;
}

CommandKind IecCommandKind(int cmd, int deviceType) {
    // Same split as in IecCommandName, so that name and kind come from the same row. Without a row
    // the kind is Command, which means that no answer is expected.
    if (cmd >= 224 && cmd < 255) {
        const TypeEntry* e = typeEntry(cmd, deviceType);
        return e ? e->kind : CommandKind::Command;
    }
    // Also covers the scene level queries 176..191 and unnamed numbers such as 158. There is no
    // range check, so the caller must pass 0..255; the decoder does so by masking with 0xFF.
    if ((cmd >= 144 && cmd <= 197) || cmd == 255) return CommandKind::Query;
    if (DaliCommandSentTwice(cmd)) return CommandKind::Configuration;
    return CommandKind::Command;
}

}  // namespace dalicfg::dali
