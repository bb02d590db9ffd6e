#pragma once
// Shared bits of the simulator's end-to-end tests.
#include "tests/fixtures/sim/SimProcess.h"
#include "tests/sim/ModbusProbe.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace dalicfg::testing {

inline SimOptions simOptions(const QString& scenario, const std::function<void(SimOptions&)>& adjust = {}) {
    SimOptions o;
    o.scenario = scenario;
    if (adjust) adjust(o);
    return o;
}

inline std::unique_ptr<SimProcess> startSim(SimOptions options) {
    auto sim = std::make_unique<SimProcess>(std::move(options));
    QString error;
    if (!sim->start(&error)) {
        ADD_FAILURE() << "gateway-sim did not start: " << error.toStdString();
        return nullptr;
    }
    return sim;
}

// Checks `done` every few milliseconds until it holds or a generous limit passes; whether it held.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QThread::msleep(5);
    }
    return true;
}

// Polls a register until `done` holds or a generous limit passes; the last value read.
inline int pollRegister(TcpProbe& probe, int reg, const std::function<bool(int)>& done, int limitMs = 20000) {
    int value = -1;
    waitUntil([&] {
        auto v = probe.read(reg, 1);
        if (v && !v->empty()) value = (*v)[0];
        return value >= 0 && done(value);
    }, limitMs);
    return value;
}

// Writes a forward frame to the mailbox and waits for the end of the exchange:
// the value of register 24 and the answer of register 26.
struct Exchange {
    int status = -1;
    int answer = -1;
};
inline Exchange daliExchange(TcpProbe& probe, quint16 frame) {
    Exchange e;
    if (!probe.write(25, frame)) return e;
    e.status = pollRegister(probe, 24, [](int v) { return v == 1 || v == 3 || v == 4; });
    if (e.status == 3) {
        auto a = probe.read(26, 1);
        if (a) e.answer = (*a)[0];
    }
    return e;
}

inline bool haveTool(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

inline bool onCi() { return qEnvironmentVariable("CI") == "true"; }

}  // namespace dalicfg::testing

// A test that needs an external tool skips without it, except on CI where it must be there.
#define KES_REQUIRE_TOOL(name)                                             \
    do {                                                                   \
        if (!dalicfg::testing::haveTool(name)) {                           \
            if (dalicfg::testing::onCi()) FAIL() << name << " is missing"; \
            GTEST_SKIP() << name << " is not installed";                   \
        }                                                                  \
    } while (0)
