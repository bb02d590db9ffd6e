/*
 * Checks a sensor channel's readings against fixed limits and gathers the outcome in one record.
 * Names and values are stored first, then a broken limit adds a code and flags the values
 * involved. Failures accumulate, so the record needs a Reset before it serves another channel.
 */
#include "korvis/KorvisDiag.h"

namespace dalicfg::korvis {

namespace {

const QString kUnknownDevice = QStringLiteral("Неизвестное устройство");

void fail(dia_param_struct& d, const char* code, std::initializer_list<int> params)
{
    // Counts failed checks, not parameters: a light failure flags two values but adds one here.
    ++d.errorCount;
    for (int p : params)
        d.errors[p] = true;
    d.codes << QString::fromLatin1(code);
}

void measure(dia_param_struct& d, int index, const char* name, int value)
{
    d.names[index] = QString::fromUtf8(name);
    d.values[index] = value < 0 ? kNotMeasured : value;
    d.missing[index] = value < 0;
}

}  // namespace

void dia_param_struct::Reset()
{
    values.fill(kNotMeasured);
    errors.fill(false);
    missing.fill(false);
    names.fill(QString());
    device = kUnknownDevice;
    subtype = QStringLiteral("Неизвестный тип");
    firmware = QStringLiteral("--");
    errorCount = 0;
    codes.clear();
}

bool dia_param_struct::IsKorvis() const { return device != kUnknownDevice; }

bool dia_param_struct::AnyMissing() const
{
    for (bool m : missing)
        if (m)
            return true;
    return false;
}

void CheckMotion(dia_param_struct& d, int darkNoise, int riseDelay, int fallDelay)
{
    measure(d, 0, "Темновой шум:", darkNoise);
    measure(d, 1, "Задержка фронта:", riseDelay);
    measure(d, 2, "Задержка среза:", fallDelay);
    // The lower bound keeps an unread -1 from failing as too low; 20 to 80 passes.
    if (darkNoise >= 0 && darkNoise < 20)
        fail(d, "#err_re01901011", {0});
    if (darkNoise > 80)
        fail(d, "#err_re01901010", {0});
    if (fallDelay > 15)
        fail(d, "#err_re01901012", {2});
}

void CheckLight(dia_param_struct& d, int channel1, int channel2)
{
    measure(d, 0, "Яркость канала 1:", channel1);
    measure(d, 1, "Яркость канала 2:", channel2);
    // Both checks compare the two channels: with either one missing there is nothing to compare.
    if (channel1 < 0 || channel2 < 0)
        return;
    // The ratio is tried only when both exceed 150: with channel2 at 1000, channel1 passes from
    // 401 to 1599.
    if (channel1 <= 150 || channel2 <= 150)
        fail(d, "#err_re01901009", {0, 1});
    else if (channel1 >= channel2 * 160 / 100 || channel1 <= channel2 * 40 / 100)
        fail(d, "#err_re01901008", {0, 1});
    // Stands outside the chain above, so one pair of readings can give two codes.
    if (channel1 >= 4095 || channel2 >= 4095)
        fail(d, "#err_re01901007", {0, 1});
}

// Bytes 15 and 255 give 4095.
int Word(int high, int low) { return high < 0 || low < 0 ? kNotMeasured : high * 256 + low; }

}  // namespace dalicfg::korvis
