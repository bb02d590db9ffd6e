// The ".bls" settings file of one luminaire: the byte layout written, and what the reader takes
// and refuses.
#include "model/LedSettings.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace dalicfg::model;

namespace {

// Groups 0 and 3, scene 2 at 100, fade time 0, fade rate 7, max 254, min 85, system failure
// and power-on 254.
LEDSettings example()
{
    LEDSettings s;
    s.groups[0] = s.groups[3] = true;
    // The other fifteen scenes keep their default, which the file shows as 255.
    s.scenes[2] = 100;
    s.fadeTime = 0;
    s.fadeRate = 7;
    s.maxLevel = 254;
    s.minLevel = 85;
    s.sysFailureLevel = 254;
    s.powerOnLevel = 254;
    return s;
}

QStringList exampleLines()
{
    QStringList l{"1", "0", "0", "1"};
    for (int i = 0; i < 12; ++i)
        l << "0";
    l << "255" << "255" << "100";
    for (int i = 0; i < 13; ++i)
        l << "255";
    l << "0" << "7" << "254" << "85" << "254" << "254";
    return l;
}

// The defaults give the layout the writer produces; the other arguments build the variants the
// reader must also take.
QByteArray file(const QStringList& lines, const char* end = "\r\n", bool bom = true,
                bool finalEnd = true)
{
    QByteArray out = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    out += lines.join(QString::fromLatin1(end)).toUtf8();
    if (finalEnd)
        out += end;
    return out;
}

TEST(LedSettingsFile, TheExampleIsWrittenByteForByteAndReadBack)
{
    const QByteArray bytes = FormatLEDSettingsFile(example());
    EXPECT_EQ(bytes, file(exampleLines()));
    const LEDSettingsFileParse r = ParseLEDSettingsFile(bytes);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.settings == example());
    // Formatting the parsed settings again shows that nothing was lost between bytes and struct.
    EXPECT_EQ(FormatLEDSettingsFile(r.settings), bytes);
}

TEST(LedSettingsFile, ReaderTakesOtherLineEndsAndRefusesWhatIsNotThirtyEightValuesInRange)
{
    // line counts from 1, like the line the parser reports, so a case can use the same number for
    // both.
    auto with = [](int line, const char* text) {
        QStringList l = exampleLines();
        l[line - 1] = QString::fromLatin1(text);
        return l;
    };
    const struct {
        const char* what;
        QByteArray bytes;
        bool ok;
        int line;  // of the fault
    } cases[] = {
        {"LF line ends", file(exampleLines(), "\n"), true, 0},
        {"no byte-order mark", file(exampleLines(), "\r\n", false), true, 0},
        {"no final line end", file(exampleLines(), "\r\n", true, false), true, 0},
        {"LF, no mark, no final end", file(exampleLines(), "\n", false, false), true, 0},
        {"scene 300", file(with(19, "300")), false, 19},
        {"power-on -1", file(with(38, "-1")), false, 38},
        {"fade time 20", file(with(33, "20")), false, 33},
        {"fade rate 0", file(with(34, "0")), false, 34},
        {"max level 255", file(with(35, "255")), false, 35},
        {"not a number", file(with(36, "8S")), false, 36},
        {"empty value line", file(with(20, "")), false, 20},
        {"a long number", file(with(17, "99999999999999999999")), false, 17},
        {"37 lines", file(exampleLines().mid(0, 37)), false, 0},
        {"39 lines", file(exampleLines() << "0"), false, 0},
        {"empty file", QByteArray(), false, 0},
        {"byte-order mark only", QByteArray("\xEF\xBB\xBF"), false, 0},
        {"too large", QByteArray(kLEDSettingsFileMaxBytes + 1, '1'), false, 0},
    };
    for (const auto& c : cases) {
        const LEDSettingsFileParse r = ParseLEDSettingsFile(c.bytes);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(r.error.isEmpty()) << c.what;
            EXPECT_EQ(r.line, c.line) << c.what;
        } else {
            EXPECT_TRUE(r.settings == example()) << c.what;
        }
    }

    // A group line counts only when it is exactly "1".
    QStringList groups = exampleLines();
    // Group lines are not range-checked as the other values are: "2" and " 1" do not make the file
    // invalid, they read as not a member.
    groups[0] = "2";
    groups[3] = " 1";
    groups[5] = "1";
    const LEDSettingsFileParse r = ParseLEDSettingsFile(file(groups));
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.settings.groups[0]);
    EXPECT_FALSE(r.settings.groups[3]);
    EXPECT_TRUE(r.settings.groups[5]);
}

}  // namespace
