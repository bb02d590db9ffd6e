// Profile files without a bus: the exact bytes written, and the checks a file must pass before
// anything is changed.
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"

#include <gtest/gtest.h>

#include <string>

using namespace dalicfg;
using model::ProfileRecord;
using Json = model::profile::Json;

namespace {

// The length is passed explicitly, and the first test relies on these three bytes when it cuts the
// body out with mid(3, ...).
const QByteArray kBom("\xEF\xBB\xBF", 3);

// A fully known device. The numeric values differ from one another, so two swapped fields would
// show in the expected text. Bit n of groupsLo stands for group n, and bit n of groupsHi for group
// n + 8.
ProfileRecord gear(int addr, const QString& name) {
    ProfileRecord r;
    r.addr = addr;
    r.type = 6;
    r.name = name;
    r.fadeTime = 3;
    r.fadeRate = 7;
    r.min = 85;
    r.max = 254;
    r.sysFailure = 200;
    r.powerOn = 150;
    r.physMin = 1;
    r.groupsLo = 0b00000010;  // group 1
    r.groupsHi = 0b10000001;  // groups 8 and 15
    // Scene 0 has a level of its own. The rest hold 255, the value that "MASK" is read as further
    // down.
    for (int s = 0; s < 16; ++s) r.scenes[s] = s == 0 ? 100 : 255;
    return r;
}

// One device object as a profile file has it; tweak() edits it before the file is made.
QByteArray fileWith(int devices, const std::function<void(Json&, int)>& tweak = {}) {
    std::vector<ProfileRecord> recs;
    // The modulo keeps every address within 0 to 63. A file of 65 devices therefore repeats
    // address 0, yet its case expects a reason that mentions 64.
    for (int i = 0; i < devices; ++i) recs.push_back(gear(i % 64, QStringLiteral("D%1").arg(i)));
    QByteArray bytes = model::BuildProfileFile(recs, {});
    // Without a tweak the writer's own bytes are returned. With one they pass through Parse and
    // Serialize, so only the edited values are meant to differ.
    if (!tweak) return bytes;
    Json doc = *model::profile::Parse(bytes);
    int i = 0;
    // Each object is edited in place, and the index lets a tweak pick one device, as the "value
    // 300" case does with i == 1.
    for (Json& d : doc["DALI Devices"]) tweak(d, i++);
    return model::profile::Serialize(doc);
}

}  // namespace

TEST(ProfileFile, SavedBytesAreOneCompactLineOfStringsInTheFixedOrder) {
    // Only group 1 gets a name, so the other fifteen show the name the writer puts in for an empty
    // one.
    std::array<QString, 16> groups{};
    groups[1] = QStringLiteral("Коридор");
    std::vector<ProfileRecord> recs(64);  // empty slots have no address
    recs[5] = gear(5, QStringLiteral("?????"));  // a user's name, not an empty slot
    const QByteArray bytes = model::BuildProfileFile(recs, groups);

    ASSERT_TRUE(bytes.startsWith(kBom));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // The 5 is three bytes of BOM plus the closing CR LF. Both are cut off so that the line break
    // checks below see only the JSON.
    const QByteArray body = bytes.mid(3, bytes.size() - 5);
    EXPECT_FALSE(body.contains('\n'));
    EXPECT_FALSE(body.contains('\r'));
    EXPECT_FALSE(body.contains(": ")) << "no insignificant white space";

    // The text is compared whole, which fixes the key order and the quotes around numbers as well
    // as the values.
    std::string expected = R"({"DALI Devices":[{"Address":"5","Type":"6","Name":"?????",)"
                           R"("Fade_time":"3","Fade_rate":"7","Min":"85","Max":"254",)"
                           R"("Sys_failure":"200","Power_on":"150","Phys_min":"1",)";
    // Members 1, 8 and 15 follow from the masks in gear(). Group 8, for example, gives
    // "G8":{"Name":"Группа №8","Presence":"1"}, with a comma because the scenes come next.
    for (int g = 0; g < 16; ++g) {
        const bool member = g == 1 || g == 8 || g == 15;
        const std::string name = g == 1 ? "Коридор" : "Группа №" + std::to_string(g);
        expected += "\"G" + std::to_string(g) + "\":{\"Name\":\"" + name + "\",\"Presence\":\"" +
                    (member ? "1" : "0") + "\"},";
    }
    // Scene 15 closes the device object, so it alone has no comma.
    for (int s = 0; s < 16; ++s)
        expected += "\"Scene " + std::to_string(s) + "\":\"" + (s == 0 ? "100" : "255") + "\"" +
                    (s < 15 ? "," : "");
    expected += "}]}";
    EXPECT_EQ(body.toStdString(), expected);
}

TEST(ProfileFile, UnknownHalvesAreWrittenAsMinusOneAndReadBackUnknown) {
    ProfileRecord r;  // a device that did not answer: only name and type known
    r.addr = 9;
    r.type = 6;
    r.name = QStringLiteral("Тихий");
    const QByteArray bytes = model::BuildProfileFile({r}, {});
    const Json doc = *model::profile::Parse(bytes);
    const Json& d = doc["DALI Devices"][0];
    for (const char* k : {"Fade_time", "Min", "Max", "Phys_min", "Scene 3"}) EXPECT_EQ(d[k], "-1") << k;
    // G3 lies in the low half and G12 in the high one. One unknown half has to show as -1 in its
    // groups, not as "0", which would mean not a member.
    EXPECT_EQ(d["G3"]["Presence"], "-1");
    EXPECT_EQ(d["G12"]["Presence"], "-1");

    const auto parsed = model::ParseProfileFile(bytes);
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    const ProfileRecord& back = parsed.profile->records.at(0);
    // The sixteen presence values of -1 fold back into one unknown per half, which is why the
    // count below adds 2 for the groups and not 16.
    EXPECT_EQ(back.groupsLo, -1);
    EXPECT_EQ(back.groupsHi, -1);
    EXPECT_EQ(back.name, QStringLiteral("Тихий"));
    // 6 values, 16 scenes and both group halves are unknown.
    EXPECT_EQ(parsed.profile->missing, 6 + 16 + 2);
}

TEST(ProfileFile, GroupsEightToFifteenSurviveTheRoundTrip) {
    const auto parsed = model::ParseProfileFile(model::BuildProfileFile({gear(7, "x")}, {}));
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    const ProfileRecord& r = parsed.profile->records.at(0);
    EXPECT_EQ(r.groupsLo, 0b10);
    EXPECT_EQ(r.groupsHi, 0b10000001);

    model::NetworkModel net;
    // The two halves are joined into one mask at the index given by the record's address: 0x02 |
    // 0x81 << 8 = 0x8102 for device 7.
    model::ApplyProfileToNetwork(net, *parsed.profile);
    EXPECT_EQ(net.net_devices.group_mask[7], (1 << 1) | (1 << 8) | (1 << 15));
}

TEST(ProfileFile, MaskAndEscapedNamesAreRead) {
    const QByteArray bytes = fileWith(1, [](Json& d, int) {
        d["Scene 4"] = "MASK";
        d["Name"] = "\u041b\u0430\u043c\u043f\u0430";  // what a writer escaping non-ASCII gives
    });
    QByteArray escaped = bytes;
    // The tweak put real Cyrillic letters in the file. Here each becomes six ASCII characters, a
    // backslash, u and four hex digits, so the parser has to decode the escapes itself.
    escaped.replace("Лампа", "\\u041b\\u0430\\u043c\\u043f\\u0430");
    const auto parsed = model::ParseProfileFile(escaped);
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    EXPECT_EQ(parsed.profile->records[0].scenes[4], 255);
    EXPECT_EQ(parsed.profile->records[0].name, QStringLiteral("Лампа"));
}

struct RefusedCase {
    const char* what;
    QByteArray bytes;
    const char* message;  // part of the reason given
};

TEST(ProfileFile, DamagedOrOverflowingFilesAreRefusedWithAReason) {
    // Used three ways: cut in half for the truncated case, and whole at the end to show that the
    // same devices are accepted undamaged.
    const QByteArray good = fileWith(3);
    // Each entry spoils one thing. Several sit one step past a limit: 65 devices, scene 256,
    // address 64. The 300 is put in the second device only, so checking just the first would not
    // be enough, and "10a" must not pass as 10.
    const RefusedCase cases[] = {
        {"65 devices", fileWith(65), "64"},
        {"duplicate address", fileWith(2, [](Json& d, int) { d["Address"] = "4"; }), "дважды"},
        {"value 300", fileWith(2, [](Json& d, int i) { if (i == 1) d["Max"] = "300"; }), "300"},
        {"scene 256", fileWith(1, [](Json& d, int) { d["Scene 2"] = "256"; }), "Scene 2"},
        {"address 64", fileWith(1, [](Json& d, int) { d["Address"] = "64"; }), "Address"},
        {"fade time 16", fileWith(1, [](Json& d, int) { d["Fade_time"] = "16"; }), "Fade_time"},
        {"presence 2", fileWith(1, [](Json& d, int) { d["G9"]["Presence"] = "2"; }), "Presence"},
        {"non-numeric", fileWith(1, [](Json& d, int) { d["Min"] = "10a"; }), "Min"},
        {"missing key", fileWith(1, [](Json& d, int) { d.erase("Power_on"); }), "Power_on"},
        {"truncated JSON", good.left(good.size() / 2), "профилем"},
        {"not a profile", QByteArray("{\"devices\":[]}"), "профилем"},
    };
    for (const RefusedCase& c : cases) {
        const auto parsed = model::ParseProfileFile(c.bytes);
        EXPECT_FALSE(parsed.profile) << c.what;
        // The reason must contain the fragment, so a file refused on some other ground fails its
        // case too.
        EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << parsed.error.toStdString();
    }
    EXPECT_TRUE(model::ParseProfileFile(good).profile);
    // The largest file that must still be accepted: 64 devices on addresses 0 to 63, each used
    // once.
    EXPECT_TRUE(model::ParseProfileFile(fileWith(64, [](Json& d, int i) {
                    d["Address"] = std::to_string(i);
                })).profile);
}
