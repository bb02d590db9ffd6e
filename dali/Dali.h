#pragma once
// DALI primitives carried through the gateway's mailbox registers 24/25/26. In editor mode the
// queries and storing commands go to the working backup instead of the bus.
#include "dali/DaliCommands.h"
#include "link/Lexic.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace dalicfg::dali {

// The flag pair every primitive receives: busFault (register 29 non-zero) and busy (a bus
// process runs). Single bytes, read and written whole from the UI and the profile threads.
struct DaliBusState {
    std::atomic<bool> busFault{false};
    std::atomic<bool> busy{false};
    bool IsBusy() const { return busy; }
    void SetBusy() { busy = true; }
    void ClearBusy() { busy = false; }
};

// What one exchange on the bus came to. Only an answer carries a value: a failed exchange can
// never be shown, stored or acted on as if the device had said something.
enum class DaliOutcome {
    Answer,    // a backward frame; value holds it
    NoAnswer,  // the frames went out and the gateway reports that no backward frame came
    Garbled,   // a backward frame came but could not be read (several devices answered at once)
    Lost,      // the frames went out, but the answer could not be collected over the link
    NotSent,   // the exchange did not (wholly) reach the bus; why says what stopped it
};

enum class NotSentWhy { None, Refused, NoLink, EditorMode, BusFault, FrameLost };

struct DaliResult {
    DaliOutcome outcome = DaliOutcome::NotSent;
    NotSentWhy why = NotSentWhy::NoLink;
    int value = -1;   // 0..255 with an answer, -1 otherwise
    int status = -1;  // the last transaction status read from the gateway, -1 when none was read

    bool answered() const { return outcome == DaliOutcome::Answer; }
    bool sent() const { return outcome != DaliOutcome::NotSent; }
    std::optional<int> answer() const { return answered() ? std::optional<int>(value) : std::nullopt; }

    static DaliResult notSent(NotSentWhy why) { return {DaliOutcome::NotSent, why, -1, -1}; }
};

// The status-line words for a result that is not an answer ("" for an answer), and the reason
// alone for one that was not sent.
QString DaliFailureText(const DaliResult& r);
QString DaliNotSentReason(NotSentWhy why);

// How the answer to an exchange's frames is collected.
struct Listen {
    enum Kind { None, Once, Poll, Resend };
    Kind kind = None;
    int polls = 1;  // Poll: status reads at most, each after the link's pause; Resend: passes
    int gapMs = 0;  // Poll: extra pause between two status reads

    static Listen none() { return {}; }
    // One look at the status, as a presence test: 1 or anything unexpected is no answer.
    static Listen once() { return {Once, 1, 0}; }
    // Status read up to n times, stopping at an answer, a garbled answer or "none will come".
    static Listen poll(int n, int gapMs = 0) { return {Poll, n, gapMs}; }
    // Up to n passes (0: the retry count) of polling, each after sending all frames again.
    static Listen resend(int n = 0) { return {Resend, n, 0}; }
};

class Dali;

// Gathers the "Устройство DALI не ответило" messages of one refresh or read on the creating
// thread into one box, shown when the batch ends: a vanished device then costs the user one
// box, not one per value. Batches nest; the outermost shows the box.
class NoAnswerBatch {
public:
    explicit NoAnswerBatch(Dali& dali);
    ~NoAnswerBatch();
    NoAnswerBatch(const NoAnswerBatch&) = delete;
    NoAnswerBatch& operator=(const NoAnswerBatch&) = delete;

    // The queries that got no answer so far (address, command), in order, each once.
    const std::vector<std::pair<int, int>>& misses() const;
    // A line or two below the message saying what is missing; without it the addresses.
    void setDetail(const QString& detail) { detail_ = detail; }

private:
    Dali& dali_;
    bool outermost_;
    QString detail_;
};

// What the primitives use in editor mode; the working backup implements it.
class EditorBackend {
public:
    virtual ~EditorBackend() = default;
    // The stored answer for a query, or -1 when there is none.
    virtual int BackupQuery(int addr, int cmd) = 0;
    // Applies a storing command (with its DTR value) to the stored device. 0 when applied;
    // 252 not represented, 253 no such device, 254 backup unusable.
    virtual int BackupCommand(int addr, int cmd, int value) = 0;
};

class Dali {
public:
    explicit Dali(link::Link& link) : link_(link) {}

    link::Link& link() { return link_; }
    void setEditorBackend(EditorBackend* backend) { editor_ = backend; }
    EditorBackend* editorBackend() const { return editor_; }

    DaliBusState MainDaliFlags;
    DaliBusState KorvisDaliFlags;

    // Counts whatever may have changed a device since: every command, level or raw frame sent,
    // every command the working backup applied, and (from outside) link changes and network
    // collections. A window that remembers what it read compares it to know whether that is
    // still what the device holds. Queries do not count.
    std::uint64_t DeviceChanges() const { return deviceChanges_.load(); }
    void NoteDeviceChange() { ++deviceChanges_; }

    void DaliCheckBusFault(DaliBusState& flags);

    // The one road for frames that no named primitive covers (hand-made commands, device-type
    // and maker commands, commissioning): one hold of the link from the bus-fault check through
    // every frame to the answer. Frames go out in order, each a verified write; the first that
    // does not go out ends the exchange as NotSent (a later frame alone could act on a stale
    // DTR0 or an unmatched first half of a twice-sent command). Nothing is sent in editor mode.
    DaliResult DaliExchange(const std::vector<std::uint16_t>& frames, Listen listen,
                            DaliBusState& flags);
    // Holds the bus across several exchanges that belong together (a memory block read that
    // relies on DTR0 moving on). Not held while a worker owns the bus: the exchanges are
    // refused then anyway, and waiting for the worker could wait for this very thread.
    std::unique_lock<std::recursive_mutex> HoldBus();
    // A query to a short address (2a+1, cmd) on the same road.
    DaliResult DaliAsk(int addr, int cmd, Listen listen, DaliBusState& flags);
    // Sends a forward frame pair list for one command with a value: DTR0 := value, then the
    // command twice, as every configuration command with a value is sent.
    DaliResult DaliConfigure(int addressByte, int cmd, int value, DaliBusState& flags);

    // The queries and memory reads as results: answer, no answer, or not known. Every decision
    // taken from an exchange (present or absent, stored, compared, written to a file) uses
    // these; the int forms below serve only where a value is shown as it stands. In editor mode
    // the queries answer from the working backup (no stored answer is no answer) and the memory
    // reads are not sent. The resend forms gather "Устройство DALI не ответило" as the int
    // forms do, and only for a real no answer, never for an exchange lost on the link.
    DaliResult DaliQueryResult(int addr, int cmd, DaliBusState& flags);
    DaliResult DaliQueryWithResendResult(int addr, int cmd, DaliBusState& flags);
    // DTR1 := bank, DTR0 := offset, READ MEMORY LOCATION, one look at the answer.
    DaliResult DaliReadMemoryResult(int addr, int bank, int offset, DaliBusState& flags);
    // The location DTR0 points to now (moved on by the previous read). After a failed read DTR0
    // may or may not have moved on: the caller starts again from an offset.
    DaliResult DaliReadMemoryNextResult(int addr, DaliBusState& flags);
    DaliResult DaliTypeQueryResult(int addr, int type, int cmd);
    // Bank 0 byte 255 with the product check's own retries (no bus-fault check, no message).
    DaliResult DaliReadProductCode(int addr);

    // Answers are 0..255, -1 for none. Sending happens only with LinkState 1, 2 or 3; without a
    // link the queries give 0. Addresses outside 0..63, groups outside 0..15 and command, level,
    // value or bank bytes outside 0..255 are refused before any register access.
    int DaliQueryWithResend(int addr, int cmd, DaliBusState& flags);
    int DaliQuery(int addr, int cmd, DaliBusState& flags);
    // The senders return true when every frame went out (in editor mode: the backup applied it).
    bool DaliSendCommand(int addr, int cmd, DaliBusState& flags);
    // True when every frame went out (in editor mode: the backup applied the command).
    bool DaliSendCommandTwice(int addr, int cmd, DaliBusState& flags);
    bool DaliSendConfigWithValue(int addr, int cmd, int value, DaliBusState& flags);
    bool DaliSendGroupConfigWithValue(int group, int cmd, int value, DaliBusState& flags);
    bool DaliSetArcLevel(int addr, int level, DaliBusState& flags);
    bool DaliSetGroupArcLevel(int group, int level, DaliBusState& flags);
    int DaliReadMemory(int addr, int bank, int offset, DaliBusState& flags);
    int DaliReadMemoryNext(int addr, DaliBusState& flags);
    // True when the frame went out (its write of register 25 was confirmed).
    bool DaliSendFrame(int addressByte, int dataByte, DaliBusState& flags);

    // Device-type features, only with LinkState 1, 2 or 3. The query sends ENABLE DEVICE TYPE
    // type and the query, and a re-send repeats both, since the enable covers one command
    // only; -1 (with the message "Устройство DALI не ответило") when no answer comes.
    int DaliTypeQueryWithResend(int addr, int type, int cmd);
    // DTR0 := dtr0 (when dtr0 >= 0), ENABLE DEVICE TYPE type, then the command twice; true
    // when every frame went out.
    bool DaliSendTypeCommand(int addr, int type, int cmd, int dtr0);

    // Memory bank 0 readers with their own retry loop (no bus-fault check, no message).
    // True when byte 255 (the maker's product code) equals code; always true in editor mode.
    bool DaliCheckProductCode(int addr, int code);
    // "major.minor" from bytes 9 and 10, or "--".
    QString ReadFirmwareVersion(int addr);

private:
    friend class NoAnswerBatch;
    // Shows the no-answer message, or records it in the running batch of this thread.
    void noAnswer(int addr, int cmd);
    std::thread::id batchThread_{};
    int batchDepth_ = 0;
    std::vector<std::pair<int, int>> batchMisses_;

    // A gateway link this thread may use now (not while a worker owns the bus).
    bool onLink() const
    {
        const int s = link_.LinkState;
        return (s == link::kTcp || s == link::kRtu || s == link::kUsb) && !link_.OwnedByAnotherThread();
    }
    // The two query primitives differ only in how the answer is collected.
    DaliResult query(int addr, int cmd, DaliBusState& flags, bool resend);
    DaliResult queryWithResend(int addr, int cmd, DaliBusState& flags);

    link::Link& link_;
    EditorBackend* editor_ = nullptr;
    std::atomic<std::uint64_t> deviceChanges_{0};
};

// Product codes in memory bank 0, byte 255.
inline constexpr int kProductLedDriver = 60;
inline constexpr int kProductSensor = 61;

}  // namespace dalicfg::dali
