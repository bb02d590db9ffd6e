// The command manager's vocabulary: names of the IEC 62386-102 commands 0..255 and of the special
// commands 256..275 (address byte 0xA1 + 2 * (n - 256)), and which of them take a value or must
// be sent twice. Names are kept exactly as the manager has always shown them.
#include "dali/Dali.h"


namespace dalicfg::dali {

namespace {

QString namedCommand(int n) {
    // Numbered families first.
    if (n >= 16 && n <= 31)
        return QStringLiteral("GO TO SCENE %1").arg(n - 16);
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
    if (n < -1 || n >= kDaliCommandListSize - 1)
        return {};
    const QString name = namedCommand(n);
    return name.isEmpty() ? QStringLiteral("Command %1").arg(n) : name;
}

const QStringList& DaliCommandList() {
    static const QStringList list = [] {
        QStringList l;
        l.reserve(kDaliCommandListSize);
        l << QStringLiteral("[999] ") + DaliCommandName(-1);
        for (int n = 0; n < kDaliCommandListSize - 1; ++n)
            l << QStringLiteral("[%1] ").arg(n, 3, 10, QLatin1Char('0')) + DaliCommandName(n);
        return l;
    }();
    return list;
}

bool DaliCommandTakesValue(int n) {
    return n == -1 || (n >= 42 && n <= 47) || (n >= 64 && n <= 79) || n >= 256;
}

bool DaliCommandSentTwice(int n) {
    return (n >= 32 && n <= 129) || n == 258 || n == 259;
}

}  // namespace dalicfg::dali
