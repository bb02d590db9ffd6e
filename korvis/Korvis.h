#pragma once
// The Korvis sensor as the configurator knows it: the record of the selected sensor (its two
// channels, group and identity texts) and the pure decoders that turn the sensor's answers into
// the texts the user sees. A missing answer (-1) is never decoded as a value: it gives "--" or
// "unknown".
#include "dali/Dali.h"
#include "korvis/KorvisVocab.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace dalicfg::korvis {

inline constexpr int kNoGroup = 255;      // the channel is in no group
inline constexpr int kGroupUnknown = -1;  // the group queries were not answered

// --- Decoders -----------------------------------------------------------------------------

// The status byte of a channel; known is false when the query got no answer.
struct ChannelStatus {
    bool known = false;
    bool enabled = false;
    bool locate = false;
    bool bit2 = false;  // motion: sound on motion; light: calibrated
    bool bit3 = false;  // motion: test mode; light: Constant Light
    bool correcting = false;
    bool operator==(const ChannelStatus&) const = default;
};
ChannelStatus DecodeStatus(int answer);

QString EnabledText(const ChannelStatus& s);     // "Работает" / "Отключен" / "--"
QString CalibratedText(const ChannelStatus& s);  // "Откалиброван" / "Не откалиброван" / "--"
// The correction line of a light channel: "Отключен", "Коррекция работает", "Коррекция
// неактивна", "Необходима калибровка", or "--".
QString LuxProcessText(const ChannelStatus& s);

// The two nibbles of query 165; -1 when there was no answer.
int LowNibble(int answer);
int HighNibble(int answer);

// Hold time of a motion channel (low nibble of 165): list entries, the label of a code and the
// entry that stands for it (code 15, never written, shows and selects as five minutes).
const QStringList& HoldTimeEntries();
QString HoldTimeLabel(int code);
int HoldTimeEntry(int code);
// Correction rate of a light channel, the same way (code 15 reads as one command a second).
const QStringList& CorrRateEntries();
QString CorrRateLabel(int code);
int CorrRateEntry(int code);
// Fade time codes 0..15 of the motion channel's group.
const QStringList& FadeTimeEntries();
QString FadeTimeLabel(int code);

// Answer of query 207; empty for no answer and for combinations without a meaning.
QString LightStateText(int answer);

// Lowest group from the answers of QUERY GROUPS 0-7 and 8-15: 0..15, kNoGroup, or kGroupUnknown
// when an answer that decides it is missing.
int LowestGroup(int low, int high);

QString VersionText(int major, int minor);  // "v3.7" or "--"
QString SerialText(const std::array<int, mem::SerialLength>& bytes);  // "0123-4567-89AB-CDEF" or "--"
QString ModelText(int family, int model);   // "ZI2", "ZU1" or "--"
QString LensText(const QString& model, int lens);  // "Круговой", "Эллиптический" or "--"

// --- The sensor record ----------------------------------------------------------------------

class KorvisClass {
public:
    explicit KorvisClass(dali::Dali& dali) : dali_(dali) {}

    bool Found = false;
    std::uint8_t PIRAddr = kNoAddress;
    std::uint8_t LightAddr = kNoAddress;
    int Group = kNoGroup;
    QString Model = QStringLiteral("--");
    QString Modif = QStringLiteral("--");
    QString BootVer = QStringLiteral("--");
    QString FWVer = QStringLiteral("--");
    QString IMVer = QStringLiteral("--");
    QString SN = QStringLiteral("--");

    // Brackets ReadInfo as a bus process (busy, name); set by the program.
    std::function<void(bool busy, const QString& name)> SetProcessState;

    // Pairs the channel at addr with its partner. A channel that does not answer as a sensor
    // channel leaves the record not found with both addresses unknown, so nothing can be sent
    // to a sensor identified earlier.
    void Identify(int addr);
    // Lowest group of the motion channel: 0..15, kNoGroup, or kGroupUnknown.
    int FirstGroup();
    // Light-control state text; empty while a tuning window runs, when no sensor is identified
    // or when the state cannot be read. result: the query's result, when it was asked.
    QString StateText(dali::DaliResult* result = nullptr);
    // Model, lens, versions and serial number from the motion channel's memory bank 0; all "--"
    // without a bus read when no sensor is identified.
    void ReadInfo();

    // Why Identify or ReadInfo could not read everything, in the status line's words (a lost
    // or unsent exchange; a sensor that is silent is not named here); empty when all was read.
    QString Failure;

private:
    // One byte of bank 0: next reads where DTR0 points (after an answered read of the byte
    // before), otherwise by its offset. -1 when not answered; after a lost exchange nothing
    // more is read.
    int readByte(int offset, bool next);
    int readPair(int offset, int* minor);
    void note(const dali::DaliResult& r);
    bool stopped_ = false;
    dali::Dali& dali_;
};

}  // namespace dalicfg::korvis
