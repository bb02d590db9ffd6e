#pragma once
// The device search: polls the short addresses 0..63, one per timer tick, without changing
// anything on the bus, and fills the network table. The window owns the timer and supplies the
// hooks through which the search reaches the process record and the views.
#include "dali/Dali.h"
#include "model/Network.h"

#include <functional>
#include <vector>

namespace dalicfg::model {

// An address whose state an exchange could not settle, and why (Russian words).
struct AddressFailure {
    int addr = -1;
    QString why;
    dali::DaliOutcome outcome = dali::DaliOutcome::NotSent;
};

// "A3, A7-A9: ответ потерян на линии связи; A12: нет ответа": addresses with the same reason
// together, in address order.
QString AddressFailuresText(const std::vector<AddressFailure>& failures);
// The addresses alone: "A3, A7-A9, A12".
QString AddressRunsText(const std::vector<AddressFailure>& failures);

class DeviceSearch {
public:
    static constexpr int kTickMs = 10;

    struct Hooks {
        // SetProcessState(busy, empty name, no indicator).
        std::function<void(bool busy)> setProcessState;
        // RefreshNetworkViews; when unset the search rebuilds the tables itself.
        std::function<void()> refreshViews;
        // Called at each probing tick: the progress sets are shown, `done` addresses of 64
        // finished so far (after the address is probed, `done` is its number + 1).
        std::function<void(int done)> showProgress;
        // The finish step's window part: progress sets hidden, buttons shown, timer stopped,
        // compilation manager re-enabled, device list selection cleared.
        std::function<void()> finished;
    };

    DeviceSearch(NetworkModel& net, dali::Dali& dali);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The table part of bDevSearchClick: false (and nothing done) without a link or editor.
    // Otherwise marks the process busy, resets the cursor, every slot and every korvis_flag.
    // The caller starts its timer, updates the widgets and refreshes the views.
    bool Start();

    // One tick of tDevSearch. Returns false on the tick that finishes the search, after which
    // the timer must not call it again.
    bool Tick();

    bool running() const { return running_; }

    // The addresses the last search could not settle: their type query was lost on the link or
    // not sent after every attempt, or was garbled (several devices answer there), or a Korvis
    // channel's product check was lost. Such a slot keeps what it held before the search, so
    // nothing is dropped or made up on the strength of a failed exchange. Emptied by Start.
    const std::vector<AddressFailure>& notKnown() const { return notKnown_; }
    bool complete() const { return notKnown_.empty(); }

    // Runs a whole search without a timer (benchmarks and tools); `sleepMs` stands in for the
    // wait between ticks.
    void RunToEnd(const std::function<void(int ms)>& sleepMs);

private:
    void refresh();
    void probe(int a);
    // Slot a as it was when the search started.
    void restore(int a);

    struct Slot {
        std::uint8_t present = 0, shortAddr = 255, korvis = 0;
        int type = -1;
        QString name;
    };
    std::array<Slot, kAddressCount> before_{};
    std::vector<AddressFailure> notKnown_;

    NetworkModel& net_;
    dali::Dali& dali_;
    Hooks hooks_;
    bool running_ = false;
};

}  // namespace dalicfg::model
