#pragma once
// Replacing failed devices: new gear takes the short address and the settings a profile holds
// for a device that no longer answers. The bus is compared with the profile, gear without a
// short address gets one through the gateway's extension, each new gear is moved to the missing
// address chosen for it, checked there, written with the profile load's routine for one device
// and read back. Runs on the calling thread; the caller keeps the rest of the program off the
// bus meanwhile.
#include "dali/Dali.h"
#include "model/Network.h"
#include "model/TDALIProfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace dalicfg::model {

// One new gear assigned to one missing address of the profile.
struct ReplacementAssignment {
    int from = -1;  // the address the new gear answers on now
    int to = -1;    // the missing address it takes over
    bool operator==(const ReplacementAssignment&) const = default;
};

// The bus seen against the profile.
struct ReplacementSurvey {
    static constexpr int kSilent = -1;
    static constexpr int kSeveral = -2;  // several gear answer on the address at once

    std::array<int, kAddressCount> busType{};   // device type answering, or kSilent / kSeveral
    std::array<int, kAddressCount> partner{};   // a sensor channel's other channel, -1 unknown
    QList<int> missing;    // profile addresses that no longer answer
    QList<int> newGear;    // answering addresses the profile does not have
    QList<int> otherType;  // profile addresses where a device of another type answers
    QList<int> shared;     // addresses where several gear answer at once
    int matched = 0;       // profile addresses answering with the profile's type

    ReplacementSurvey() { busType.fill(kSilent); partner.fill(-1); }
};

// What happened to one new gear.
struct ReplacementItem {
    enum class State {
        NotStarted,        // the run stopped before this device
        AddressFailed,     // its new address could not be confirmed: nothing written to it
        AddressConfirmed,  // it answers at the new address; its settings were not written
        Partial,           // settings written, but some did not go out or did not read back
        Done,              // every value written and read back as the profile has it
    };
    ReplacementAssignment assignment;
    int type = -1;         // the new gear's device type
    int at = -1;           // the address it answers on after the run
    QString name;          // the profile's name for the address
    State state = State::NotStarted;
    QStringList notTaken;  // "Min: 150 (в профиле 160)", "G3: нет ответа", "Scene 2: не записано"
    QString why;           // for AddressFailed
};

struct ReplacementReport {
    std::vector<ReplacementItem> items;
    QString stopped;  // why the run ended early (bus fault, lost link), empty when it did not

    bool allDone() const;
    // Russian lines, one per device, and why the run stopped; for the dialog and the command line.
    QStringList Lines() const;
};

struct ReplacementHooks {
    // Pauses between polls of the gateway's extension (the window keeps painting meanwhile).
    std::function<void(int ms)> sleepMs;
    std::function<void(const QString& phase)> progress;
    // The short address of the other channel of the multi-sensor at addr, -1 without an
    // answer; unset: sensors are matched by device type alone.
    std::function<int(int addr)> partnerOf;
};

class Replacement {
public:
    Replacement(dali::Dali& dali, dali::DaliBusState& flags, ParsedProfile profile,
                ReplacementHooks hooks = {});

    // Asks every short address for its device type (nothing is changed). False with *error
    // when the bus cannot be asked (bus fault, no link).
    bool Survey(QString* error);
    // When addresses are missing: gear without a short address gets a short address through
    // the gateway's extension (moved on to the highest free address the profile does not have
    // when the gateway gave it a missing one), and the bus is surveyed again. False with *error
    // when the extension fails (two gear on one short address, lost link).
    bool AddressNewGear(QString* error);

    const ReplacementSurvey& survey() const { return survey_; }
    const ParsedProfile& profile() const { return profile_; }
    const ProfileRecord* record(int addr) const;

    // Non-empty when the profile does not belong to this bus at all.
    QString Mismatch() const;
    // The missing address of the other channel of the sensor whose channel was at `missing`,
    // -1 when there is none.
    int MissingPartner(int missing) const;
    // The assignments that need no choice: a new gear already on a missing address of its
    // type, and one new gear for the only missing address of its type (a sensor as a pair).
    std::vector<ReplacementAssignment> Propose() const;

    struct Check {
        std::vector<ReplacementAssignment> plan;  // with each sensor's second channel added
        QStringList refusals;                     // the plan cannot run
        QStringList otherTypes;                   // runs only when the user confirms these
    };
    Check CheckPlan(const std::vector<ReplacementAssignment>& plan) const;

    // Runs a checked plan (refusals empty, other types confirmed). Stops at a bus fault or a
    // lost link; the report says what was done to each device.
    ReplacementReport Run(const std::vector<ReplacementAssignment>& plan);

    // Device type names for messages: "LED-светильник (6)".
    static QString TypeText(int type);

private:
    dali::DaliResult askType(int addr, dali::Listen listen);
    bool stopNow(QString* why);
    bool moveAddress(int from, int to, int type, QString* why);
    void writeSettings(ReplacementItem& item, const ProfileRecord& r);
    void progress(const QString& phase);

    dali::Dali& dali_;
    dali::DaliBusState& flags_;
    ParsedProfile profile_;
    ReplacementHooks hooks_;
    ReplacementSurvey survey_;
    bool surveyed_ = false;
};

// The tables after a run: each device that answers at its new address takes the profile's
// name, type and groups there; the slot it came from is emptied. The caller refreshes the views.
void ApplyReplacementToNetwork(NetworkModel& net, const ReplacementReport& report,
                               const ParsedProfile& profile);

}  // namespace dalicfg::model
