// gateway-sim's scenario loader: any text either gives a bus and a gateway or a message; a
// loaded bus answers frames and dumps its state.
#include "sim/SimApp.h"
#include "tests/fuzz/FuzzInput.h"

#include <QCoreApplication>

using namespace dalicfg::sim;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    LoadedScenario s;
    QString error;
    const bool loaded = loadScenario(&text, QStringLiteral("fuzz.json"), QString(), false, &s, &error);
    FUZZ_CHECK(loaded == error.isEmpty());
    if (!loaded) {
        FUZZ_CHECK(error.startsWith(QStringLiteral("scenario fuzz.json")) || error.startsWith("unknown model"));
        return 0;
    }
    FUZZ_CHECK(s.bus && s.gateway);
    // A named gateway setting that was accepted is the register's value, not a wrapped one.
    const auto doc = nlohmann::json::parse(text.cbegin(), text.cend(), nullptr, false);
    const auto gw = doc.value("gateway", nlohmann::json::object());
    if (gw.is_object() && !gw.contains("registers")) {
        const std::pair<const char*, int> named[] = {
            {"hardwareVersion", 1}, {"unitId", 14}, {"tcpPort", 15}, {"monitorPort", 16},
            {"monitorMode", 18}, {"rtuSlaveId", 19}, {"rtuBaud", 20}, {"rtuParity", 21},
            {"rtuStopBits", 22}, {"rtuDelay", 23}, {"relay1", 27}, {"relay2", 28}};
        for (const auto& [key, r] : named) {
            if (!gw.contains(key))
                continue;
            FUZZ_CHECK(gw[key].is_number_integer());
            FUZZ_CHECK(gw[key].get<long long>() == s.gateway->readRegister(r));
        }
    }
    const int units = s.bus->deviceCount();
    FUZZ_CHECK(units >= 0);
    // Broadcast queries and a few commands reach every device on the bus.
    for (std::uint16_t frame : {0xFF90, 0xFFA0, 0xFF99, 0xFFC0, 0xFE80, 0xFF05, 0xFFA1, 0xA5FF})
        s.gateway->transmitNow(frame, FrameSource::Control);
    for (int a = 0; a < 64; a += 9)
        s.gateway->transmitNow(static_cast<std::uint16_t>((2 * a + 1) << 8 | 0x99), FrameSource::Control);
    FUZZ_CHECK(s.bus->dump().is_object());
    FUZZ_CHECK(s.gateway->frameLog().size() == (s.gateway->busFault() ? 0u : 16u));
    FUZZ_CHECK(s.bus->deviceCount() == units);
    for (int r = 0; r < reg::Count; ++r)
        s.gateway->readRegister(r);
    return 0;
}
