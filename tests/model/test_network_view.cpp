// The network tables and the view built from them, without windows or a bus.
#include "model/Network.h"

#include <gtest/gtest.h>

using namespace dalicfg::model;

namespace {

// Writes one device straight into slot a, with the index doubling as the short address, so a has
// to be a valid slot. Only the per-address arrays change: row lists, group members and counters
// stay as they were until Refresh runs, and net_devices.count is not touched.
void Put(NetworkModel& net, int a, int type, int mask = 0, bool korvis = false) {
    net.net_devices.present[a] = 1;
    net.net_devices.short_addr[a] = static_cast<std::uint8_t>(a);
    net.net_devices.dev_type[a] = type;
    net.net_devices.group_mask[a] = mask;
    net.korvis_flag[a] = korvis ? 1 : 0;
    // Overwrites the slot's name, so a test that wants its own name sets it after Put.
    net.net_devices.name[a] = DefaultDeviceName(type, korvis);
}

// The tables are rebuilt before the view so that the view reflects the latest Put calls. The
// result is a snapshot: a later change to net needs another Refresh.
NetworkView Refresh(NetworkModel& net) {
    net.RebuildTables();
    return BuildNetworkView(net);
}

}  // namespace

// The tag and name of types 126 and 127 depend on the korvis flag, but CountKindOf sees the type
// alone. An unflagged 126 is therefore shown as unknown and still counted as a motion sensor. The
// flag by itself makes no sensor either: 125 with it set stays unknown and uncounted.
TEST(DeviceKinds, TagsNamesAndCountingFollowTheKindTable) {
    struct Case {
        int type;
        bool korvis;
        const char* listTag;
        const char* name;
        CountKind kind;
    };
    const Case cases[] = {
        {0, false, "[FLU] ", "Флуор.лампа", CountKind::Luminaire},
        {1, false, "[EMR] ", "Авар.свет.", CountKind::Luminaire},
        {2, false, "[DSC] ", "Газоразр.лампа", CountKind::Luminaire},
        {3, false, "[LVH] ", "LV-галог.лампа", CountKind::Luminaire},
        {4, false, "[DIM] ", "Диммер", CountKind::Luminaire},
        {5, false, "[DCC] ", "DC-конвертер", CountKind::Luminaire},
        {6, false, "[LED] ", "LED-светильник", CountKind::Luminaire},
        {7, false, "[SWF] ", "Функ.переключ.", CountKind::Luminaire},
        {8, false, "[CCT] ", "Упр.цвет.темпер.", CountKind::Luminaire},
        {9, false, "[SEQ] ", "Секвенсер", CountKind::Luminaire},
        {126, true, "[SNS] ", "Датчик движения", CountKind::MotionSensor},
        {126, false, "[???] ", "Неизвестное устройство", CountKind::MotionSensor},
        {127, true, "[SNS] ", "Датчик освещенности", CountKind::LightSensor},
        {127, false, "[???] ", "Неизвестное устройство", CountKind::LightSensor},
        {255, false, "[MLT] ", "Мультиустройство", CountKind::Luminaire},
        {10, false, "[???] ", "Неизвестное устройство", CountKind::None},
        {125, true, "[???] ", "Неизвестное устройство", CountKind::None},
        {254, false, "[???] ", "Неизвестное устройство", CountKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(DeviceListTag(c.type, c.korvis), QString::fromUtf8(c.listTag));
        EXPECT_EQ(GroupListTag(c.type, c.korvis), QString::fromUtf8(c.listTag) + " ");
        EXPECT_EQ(DefaultDeviceName(c.type, c.korvis), QString::fromUtf8(c.name));
        EXPECT_EQ(CountKindOf(c.type), c.kind);
    }
}

// The tags carry their own trailing spaces, one for the network list and two for the group list,
// which explains the wider gaps in group rows. The plain row drops the tag, and addresses are not
// padded.
TEST(RowTexts, EachListHasItsOwnFormat) {
    const QString name = DefaultDeviceName(6, false);
    EXPECT_EQ(NetworkRowText(5, 6, false, name), QString::fromUtf8("[A5] [LED] LED-светильник"));
    EXPECT_EQ(GroupRowText(5, 6, false, name), QString::fromUtf8("[A5]  [LED]  LED-светильник"));
    EXPECT_EQ(PlainRowText(63, name), QString::fromUtf8("[A63] LED-светильник"));
}

// One network with every kind of entry the views treat differently.
TEST(NetworkView, ListsCountersAndTabsOfAMixedNetwork) {
    NetworkModel net;
    Put(net, 5, 6, (1 << 0) | (1 << 3));     // LED gear in groups 0 and 3
    Put(net, 7, 127, 1 << 3, false);          // light channel that failed the product check
    Put(net, 9, 255, 1 << 3);                 // several device types
    Put(net, 12, 200, 1 << 3);                // unknown type
    Put(net, 20, 126, 1 << 15, true);         // Korvis motion channel
    net.net_devices.name[5] = "Холл";
    // Group 3 holds addresses 5, 7, 9 and 12 but not 20, whose mask has only bit 15, so the
    // group's lists and counters must differ from the network's.
    net.group_list.current_group = 3;

    const NetworkView v = Refresh(net);
    EXPECT_TRUE(v.anyPresent);
    EXPECT_EQ(v.devList, QStringList({"[A5] [LED] Холл", "[A7] [???] Неизвестное устройство",
                                      "[A9] [MLT] Мультиустройство",
                                      "[A12] [???] Неизвестное устройство",
                                      "[A20] [SNS] Датчик движения"}));
    EXPECT_EQ(v.ledList, QStringList({"[A5] Холл"}));  // 255 is counted but not listed
    // Address 7 counts as a light sensor by its type, yet gets no row here because its flag is
    // clear.
    EXPECT_EQ(v.sensorList, QStringList({"[A20] Датчик движения"}));
    EXPECT_EQ(v.groupDevs, QStringList({"[A5]  [LED]  Холл", "[A7]  [???]  Неизвестное устройство",
                                        "[A9]  [MLT]  Мультиустройство",
                                        "[A12]  [???]  Неизвестное устройство"}));
    // Addresses 5 and 9 are the 2 luminaires, 20 the motion sensor and 7 the light sensor, which
    // makes 4. Address 12 has a row in devList but no kind, so it is left out of the total. Group
    // 3 lacks address 20, hence 3, 2, 0, 1 below.
    EXPECT_EQ(v.network, (Counters{4, 2, 1, 1}));
    EXPECT_EQ(v.group, (Counters{3, 2, 0, 1}));
    EXPECT_TRUE(v.showLedTab);
    EXPECT_TRUE(v.showSensorTab);

    // The row lists back the list boxes row for row; rows past count stay empty.
    EXPECT_EQ(net.list_devices.count, 5);
    EXPECT_EQ(net.led_devices.count, 1);
    EXPECT_EQ(net.led_devices.short_addr[0], 5);
    // The row after the last one holds the fillers 255 and -1, so code that walks these lists has
    // to stop at count.
    EXPECT_EQ(net.led_devices.short_addr[1], 255);
    EXPECT_EQ(net.led_devices.dev_type[1], -1);
    EXPECT_EQ(net.sensor_devices.short_addr[0], 20);
    // Members are indexed by group, then address, and hold the device type, or -1 for a device
    // outside the group.
    EXPECT_EQ(net.group_list.members[15][20], 126);
    EXPECT_EQ(net.group_list.members[3][20], -1);
    EXPECT_EQ(net.group_list.members[0][7], -1);
}

// The tabs follow the counting kind and not the rows: 255 opens the LED tab although ledList
// leaves it out, and an unflagged 126 opens the sensor tab. Type 42 opens neither, but still makes
// the network non-empty.
TEST(NetworkView, TabsFollowTheKindsPresent) {
    struct Case {
        int type;
        bool korvis;
        bool ledTab, sensorTab;
    };
    const Case cases[] = {
        {255, false, true, false}, {0, false, true, false}, {126, false, false, true},
        {127, true, false, true},  {42, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NetworkModel net;
        Put(net, 0, c.type, 0, c.korvis);
        const NetworkView v = Refresh(net);
        EXPECT_EQ(v.showLedTab, c.ledTab);
        EXPECT_EQ(v.showSensorTab, c.sensorTab);
        EXPECT_TRUE(v.anyPresent);
    }
}

TEST(NetworkView, EmptyNetworkShowsZerosAndNoTabs) {
    NetworkModel net;
    const NetworkView v = Refresh(net);
    EXPECT_FALSE(v.anyPresent);
    EXPECT_EQ(v.network, Counters{});
    EXPECT_EQ(v.group, Counters{});
    EXPECT_TRUE(v.devList.isEmpty());
    EXPECT_FALSE(v.showLedTab);
    EXPECT_FALSE(v.showSensorTab);
    // The selector offers all 16 groups even when no device belongs to one.
    EXPECT_EQ(v.groupItems.size(), 16);
    EXPECT_EQ(v.groupTitle, QString::fromUtf8("Группа №0"));
}

// A named group appears as number and name in the selector but as the bare name in the title.
// Without a name, both fall back to the number.
TEST(NetworkView, GroupSelectorAndTitleUseGroupNames) {
    NetworkModel net;
    net.group_list.group_name[3] = "Коридор";
    net.group_list.current_group = 7;
    NetworkView v = Refresh(net);
    EXPECT_EQ(v.groupItems[3], QString::fromUtf8("Группа №3 - Коридор"));
    EXPECT_EQ(v.groupItems[7], QString::fromUtf8("Группа №7"));
    EXPECT_EQ(v.groupItems[15], QString::fromUtf8("Группа №15"));
    EXPECT_EQ(v.currentGroup, 7);
    EXPECT_EQ(v.groupTitle, QString::fromUtf8("Группа №7"));

    net.group_list.current_group = 3;
    v = Refresh(net);
    EXPECT_EQ(v.groupTitle, QString::fromUtf8("Коридор"));
}

TEST(NetworkModel, ClearNetworkKeepsGroupMasksButForgetsNames) {
    NetworkModel net;
    // 0x0102 sets bits 1 and 8, so the slot would be a member of group 1 if it were present.
    Put(net, 4, 6, 0x0102);
    net.saved_names[4] = "Склад";
    net.NamesFromTypes = false;
    // Set by hand because Put leaves it at its old value, which would hide a missing reset.
    net.net_devices.count = 17;

    net.ClearNetwork();
    EXPECT_EQ(net.net_devices.present[4], 0);
    EXPECT_EQ(net.net_devices.short_addr[4], 255);
    EXPECT_EQ(net.net_devices.dev_type[4], -1);
    EXPECT_TRUE(net.net_devices.name[4].isEmpty());
    EXPECT_EQ(net.net_devices.group_mask[4], 0x0102);
    EXPECT_EQ(net.net_devices.count, 0);
    EXPECT_TRUE(net.saved_names[4].isEmpty());
    EXPECT_TRUE(net.NamesFromTypes);

    // A group mask of an absent slot makes no member.
    net.RebuildTables();
    EXPECT_EQ(net.group_list.members[1][4], -1);
}
