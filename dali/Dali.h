#pragma once
// DALI primitives carried through the gateway's mailbox registers 24/25/26. In editor mode the
// queries and storing commands go to the working backup instead of the bus.
#include "link/Lexic.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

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

    void DaliCheckBusFault(DaliBusState& flags);

    // Answers are 0..255, -1 for none. Sending happens only with LinkState 1, 2 or 3; without a
    // link the queries give 0. Addresses outside 0..63, groups outside 0..15 and command, level,
    // value or bank bytes outside 0..255 are refused before any register access.
    int DaliQueryWithResend(int addr, int cmd, DaliBusState& flags);
    int DaliQuery(int addr, int cmd, DaliBusState& flags);
    void DaliSendCommand(int addr, int cmd, DaliBusState& flags);
    // True when every frame went out (in editor mode: the backup applied the command).
    bool DaliSendCommandTwice(int addr, int cmd, DaliBusState& flags);
    bool DaliSendConfigWithValue(int addr, int cmd, int value, DaliBusState& flags);
    void DaliSendGroupConfigWithValue(int group, int cmd, int value, DaliBusState& flags);
    void DaliSetArcLevel(int addr, int level, DaliBusState& flags);
    void DaliSetGroupArcLevel(int group, int level, DaliBusState& flags);
    int DaliReadMemory(int addr, int bank, int offset, DaliBusState& flags);
    int DaliReadMemoryNext(int addr, DaliBusState& flags);
    // True when the frame went out (its write of register 25 was confirmed).
    bool DaliSendFrame(int addressByte, int dataByte, DaliBusState& flags);

    // Device-type features: frames written straight to register 25 (no bus-fault check), only
    // with LinkState 1, 2 or 3. The query sends ENABLE DEVICE TYPE type and the query, and a
    // re-send repeats both, since the enable covers one command only; -1 (with the message
    // "Устройство DALI не ответило") when no answer comes.
    int DaliTypeQueryWithResend(int addr, int type, int cmd);
    // DTR0 := dtr0 (when dtr0 >= 0), ENABLE DEVICE TYPE type, then the command twice.
    void DaliSendTypeCommand(int addr, int type, int cmd, int dtr0);

    // Memory bank 0 readers with their own retry loop (no bus-fault check, no message).
    // True when byte 255 (the maker's product code) equals code; always true in editor mode.
    bool DaliCheckProductCode(int addr, int code);
    // "major.minor" from bytes 9 and 10, or "--".
    QString ReadFirmwareVersion(int addr);

private:
    // The two query primitives differ only in how the answer is collected.
    int query(int addr, int cmd, DaliBusState& flags, bool resend);

    link::Link& link_;
    EditorBackend* editor_ = nullptr;
};

// Command manager numbering: -1 direct arc power, 0..255 commands, 256..275 special commands.
bool DaliCommandTakesValue(int n);
bool DaliCommandSentTwice(int n);

// Product codes in memory bank 0, byte 255.
inline constexpr int kProductLedDriver = 60;
inline constexpr int kProductSensor = 61;

// The command manager's list: entry 0 is "[999] DIRECT ARC POWER", entry i > 0 stands for
// command number i - 1 as "[nnn] NAME".
inline constexpr int kDaliCommandListSize = 277;
const QStringList& DaliCommandList();
// The bare name of command n (-1 direct arc power, 0..275); "Command n" for unnamed numbers.
QString DaliCommandName(int n);

}  // namespace dalicfg::dali
