#pragma once
// The maker's limits for a Korvis channel: the values the diagnosis reads from memory bank 0,
// the checks made on them and the error codes a failed check gives. A value that could not be
// read is not measured (-1): it is never checked, so a silent channel is not reported as a
// faulty one.
#include <QString>
#include <QStringList>

#include <array>

namespace dalicfg::korvis {

inline constexpr int kDiaParamCount = 5;
inline constexpr int kNotMeasured = -1;

// Memory bank 0 locations the diagnosis reads (both channels from 16 on).
namespace diamem {
inline constexpr int First = 16;
inline constexpr int MotionCount = 3;  // dark noise, rise delay, fall delay
inline constexpr int LightCount = 4;   // two 16-bit brightness values, high byte first
}  // namespace diamem

struct dia_param_struct {
    std::array<int, kDiaParamCount> values;
    std::array<bool, kDiaParamCount> errors;
    // A read was made for the parameter and got no answer.
    std::array<bool, kDiaParamCount> missing;
    std::array<QString, kDiaParamCount> names;
    QString device;
    QString subtype;
    QString firmware;
    int errorCount = 0;
    QStringList codes;  // the failed checks' codes, in the order checked

    dia_param_struct() { Reset(); }
    void Reset();
    bool IsKorvis() const;
    bool AnyMissing() const;
};

// Fill names and values of a motion channel (dark noise, rise delay, fall delay; -1 for a byte
// not read) and apply its checks.
void CheckMotion(dia_param_struct& d, int darkNoise, int riseDelay, int fallDelay);
// The same for a light channel's two brightness values.
void CheckLight(dia_param_struct& d, int channel1, int channel2);

// A 16-bit value from its high and low byte; not measured when either is.
int Word(int high, int low);

}  // namespace dalicfg::korvis
