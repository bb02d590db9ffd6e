// The ".bls" luminaire settings reader. Input: the whole file. What it accepts is in range and
// comes back the same when written out and read again; what it refuses says why.
#include "model/LedSettings.h"
#include "tests/fuzz/FuzzInput.h"

using namespace dalicfg::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LEDSettingsFileParse parse = ParseLEDSettingsFile(bytes);
    FUZZ_CHECK(parse.ok == parse.error.isEmpty());
    FUZZ_CHECK(parse.line >= 0 && parse.line <= kLEDSettingsFileLines);
    if (!parse.ok)
        return 0;
    const LEDSettings& s = parse.settings;
    FUZZ_CHECK(s.fadeTime <= 15 && s.fadeRate <= 15);
    const QByteArray written = FormatLEDSettingsFile(s);
    FUZZ_CHECK(written.count("\r\n") == kLEDSettingsFileLines);
    const LEDSettingsFileParse again = ParseLEDSettingsFile(written);
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(again.settings == s);
    return 0;
}
