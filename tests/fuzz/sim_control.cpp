// gateway-sim's control channel: a stream of command lines, cut into blocks as they arrive,
// against the demo bus. Every complete line gets exactly one reply line.
#include "sim/ControlServer.h"
#include "sim/SimApp.h"
#include "tests/fuzz/FuzzInput.h"

#include <QCoreApplication>
#include <QFile>

using namespace dalicfg::sim;

namespace {

QByteArray demoScenario;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    QFile f(QStringLiteral(KES_SOURCE_DIR "/sim/scenarios/small.json"));
    if (f.open(QIODevice::ReadOnly))
        demoScenario = f.readAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LoadedScenario s;
    QString error;
    FUZZ_CHECK(loadScenario(&demoScenario, QStringLiteral("small.json"), QString(), false, &s, &error));
    LinkFaults faults;
    ControlServer control(*s.gateway, faults);
    int quits = 0;
    control.onQuit = [&] { ++quits; };

    ControlLines lines;
    int commands = 0;
    int replies = 0;
    for (const auto& b : dalicfg::fuzz::splitBlocks(data, size)) {
        const QByteArray bytes(reinterpret_cast<const char*>(b.data), static_cast<qsizetype>(b.len));
        lines.feed(bytes, [&](const QString& line) {
            ++commands;
            int n = 0;
            control.execute(line, [&](const QByteArray& reply) {
                ++n;
                FUZZ_CHECK(!reply.contains('\n'));
                FUZZ_CHECK(reply.startsWith("OK") || reply.startsWith("ERR") || reply.startsWith('{')
                           || reply.startsWith('['));
            });
            FUZZ_CHECK(n == 1);  // fast timing: even a bus exchange answers at once
            replies += n;
        });
    }
    FUZZ_CHECK(replies == commands);
    // Commissioning and restarts run on timers: let them play out briefly.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    FUZZ_CHECK(s.bus->dump().is_object());
    return 0;
}
