// The control channel driven from a shell, as sim/README.md shows it: netcat sends the lines,
// half-closes and still gets every reply, whole, then the simulator closes the connection.
#include "tests/sim/SimTestSupport.h"

using namespace dalicfg::testing;

namespace {

// Runs a shell line with CTL standing for the control port; its standard output.
QByteArray runShell(QString line, quint16 port) {
    line.replace("CTL", QString::number(port));
    QProcess p;
    p.start("sh", {"-c", line});
    // nc -N ends only when the simulator closes the connection: a hang here is the failure.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return "(hung: the connection was not closed)";
    }
    return p.readAllStandardOutput();
}

}  // namespace

TEST(SimControl, ClientThatHalfClosesAfterItsLastLineGetsEveryReplyWhole) {
    KES_REQUIRE_TOOL("nc");
    struct Case {
        const char* scenario;
        bool fastBus;
        const char* shell;
        QStringList commands;  // what the line sends, answered again over a connection kept open
    };
    const Case cases[] = {
        {"demo.json", true, "echo ping | nc -N 127.0.0.1 CTL", {"ping"}},
        {"demo.json", true, "echo bus | nc -q1 127.0.0.1 CTL", {"bus"}},
        {"demo.json", true, "echo bus | nc -N 127.0.0.1 CTL", {"bus"}},
        {"small.json", true, "printf ping | nc -N 127.0.0.1 CTL", {"ping"}},
        // A reply that waits for the bus, and one given at once after it: both, in order.
        {"small.json", false, "printf 'send 01A0\\nping\\nregister 19\\n' | nc -N 127.0.0.1 CTL",
         {"send 01A0", "ping", "register 19"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        auto sim = startSim(simOptions(c.scenario, [&](SimOptions& o) { o.fastBus = c.fastBus; }));
        ASSERT_TRUE(sim);
        const QByteArray out = runShell(QString::fromLatin1(c.shell), sim->controlPort());
        QByteArray expected;
        for (const QString& cmd : c.commands) expected += sim->control(cmd).toUtf8() + '\n';
        EXPECT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected) << "got: " << out.left(300).toStdString();
        if (c.commands.first() == "bus") {
            EXPECT_GT(out.size(), 16000);  // the long reply this case is about
            EXPECT_TRUE(QJsonDocument::fromJson(out).isObject());
        }
    }
}
