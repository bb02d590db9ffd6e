#pragma once
// Emergency lighting gear (device type 1) as the configurator and the command line see it: what
// one gear reports, read through the DALI layer, in words; its health; the commands that start and
// stop its tests. A value that got no answer stays unknown, never a number.
#include "dali/Dali.h"
#include "model/Network.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dalicfg::model {

struct EmergencyGear {
    int address = -1;
    std::optional<int> mode, features, failure, status;
    std::optional<int> battery;  // 0..254; the gear's 255 ("unknown") is left empty too
    bool batteryAnswered = false;  // the gear answered, possibly "unknown"
    std::optional<int> ratedDuration, durationResult;  // 2-minute units
    std::optional<int> lampEmergencyHours, lampTotalTime;  // hours, 4-hour units
    std::optional<int> level, minLevel, maxLevel;
    std::optional<int> functionInterval, durationInterval, executionTimeout;  // days, weeks, days
    std::optional<int> nextFunction, nextDuration;  // quarters of an hour
    // Why a value is not known although the gear may well hold it (the exchange was lost on
    // the link, not sent, or garbled), for the first such value; empty when every value that
    // is missing is one the gear did not answer.
    QString notKnown;

    // Every value the gear must answer was answered.
    bool complete() const;
};

enum class EmergencyHealth { Healthy, Failure, Overdue, Unknown };
EmergencyHealth AssessEmergency(const EmergencyGear& g);

// The short addresses of emergency gear: QUERY DEVICE TYPE 1, or 255 (several types) with
// type 1 among them. False with *error naming the addresses that could not be settled (no
// link, bus fault, an exchange lost on the link or garbled): a list without them would pass
// for the whole of the bus's emergency gear.
bool FindEmergencyGear(dali::Dali& dali, dali::DaliBusState& flags, std::vector<int>* out,
                       QString* error);
EmergencyGear ReadEmergencyGear(dali::Dali& dali, int addr, dali::DaliBusState& flags);
// One type-1 query (DTR0 := dtr0 first when given), re-sent as the retry setting says; the answer,
// or nothing (the failure in *failed when given).
std::optional<int> AskEmergency(dali::Dali& dali, int addr, int cmd, dali::DaliBusState& flags,
                                int dtr0 = -1, dali::DaliResult* failed = nullptr);

// ENABLE DEVICE TYPE 1 and the command twice, to a short address (0..63), a group (64 + g) or
// broadcast (-1).
dali::DaliResult SendEmergencyCommand(dali::Dali& dali, int target, int cmd,
                                      dali::DaliBusState& flags);
// DTR0 := value, ENABLE DEVICE TYPE 1, the storing command twice, to a short address.
dali::DaliResult StoreEmergencySetting(dali::Dali& dali, int addr, int cmd, int value,
                                       dali::DaliBusState& flags);

// The lists' mark of a gear from its failure and emergency status bytes (the latter may be
// unknown) and the tooltip saying why, stamped with the time it was read. No failure byte, no mark.
EmergencyMark EmergencyMarkOf(std::optional<int> failure, std::optional<int> status);
QString EmergencyMarkNote(EmergencyMark mark, std::optional<int> failure, std::optional<int> status);
// Asks the two status bytes of the gear at addr and sets its mark in the network model; a gear
// that does not answer keeps no mark; one whose answer was lost keeps the mark it had. True
// when the failure status was answered.
bool RefreshEmergencyMark(dali::Dali& dali, NetworkModel& net, int addr, dali::DaliBusState& flags);
// Sets the mark from a whole read of the gear; a read without the failure byte changes nothing.
void MarkFromRead(NetworkModel& net, const EmergencyGear& g);

// Words (Russian, as the windows and the command line show them).
QString EmergencyModeText(std::optional<int> mode);
QStringList EmergencyFailureTexts(int failure);
QStringList EmergencyStatusTexts(int status);
QString EmergencyBatteryText(const EmergencyGear& g);
QString EmergencyMinutesText(std::optional<int> twoMinuteUnits);  // "3 ч 00 мин", "неизвестно"
QString EmergencyNextTestText(std::optional<int> quarters, std::optional<int> interval);
QString EmergencyHealthText(EmergencyHealth h);

}  // namespace dalicfg::model
