#pragma once
// DALI primitives carried through the gateway's mailbox registers 24/25/26. In editor mode the
// queries and storing commands go to the working backup instead of the bus.
#include "link/Lexic.h"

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
    // Applies a storing command (with its DTR value) to the stored device.
    virtual void BackupCommand(int addr, int cmd, int value) = 0;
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

    int DaliQueryWithResend(int addr, int cmd, DaliBusState& flags);
    int DaliQuery(int addr, int cmd, DaliBusState& flags);
    void DaliSendCommand(int addr, int cmd, DaliBusState& flags);
    void DaliSendCommandTwice(int addr, int cmd, DaliBusState& flags);
    void DaliSendConfigWithValue(int addr, int cmd, int value, DaliBusState& flags);
    void DaliSendGroupConfigWithValue(int group, int cmd, int value, DaliBusState& flags);
    void DaliSetArcLevel(int addr, int level, DaliBusState& flags);
    void DaliSetGroupArcLevel(int group, int level, DaliBusState& flags);
    int DaliReadMemory(int addr, int bank, int offset, DaliBusState& flags);
    int DaliReadMemoryNext(int addr, DaliBusState& flags);
    void DaliSendFrame(int addressByte, int dataByte, DaliBusState& flags);

private:
    link::Link& link_;
    EditorBackend* editor_ = nullptr;
};

// Command manager numbering: -1 direct arc power, 0..255 commands, 256..275 special commands.
bool DaliCommandTakesValue(int n);
bool DaliCommandSentTwice(int n);

}  // namespace dalicfg::dali
