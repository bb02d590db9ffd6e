#include "mirovel/ReadThread.h"

#include "platform/SerialDevice.h"

#include <algorithm>
#include <chrono>

namespace dalicfg::mirovel {

namespace {
// The character wait is cut into slices so that a stop request is seen quickly: the port is
// closed only after this thread has ended.
constexpr int kSliceMs = 50;
}  // namespace

ReadThread::ReadThread(platform::SerialDevice& device, RxBuffer& buffer)
    : device_(device), buffer_(buffer), thread_([this] { Execute(); }) {}

ReadThread::~ReadThread() {
    requestStop();
    join();
}

void ReadThread::requestStop() {
    stop_ = true;
    buffer_.wake();
}

void ReadThread::join() {
    if (thread_.joinable()) thread_.join();
}

void ReadThread::Execute() {
    using namespace std::chrono;
    while (!stop_) {
        // A full RxBuf is left alone until the scan has emptied it; the bytes wait in the driver.
        if (!buffer_.waitForRoom(milliseconds(kSliceMs), stop_)) continue;
        int waited = 0;
        bool ready = false;
        while (!stop_ && waited < kCharWaitMs && !(ready = device_.waitReadable(kSliceMs)))
            waited += kSliceMs;
        if (!ready || stop_) continue;
        const long n = buffer_.appendWith([&](std::uint8_t* dst, std::size_t room) -> long {
            const int queued = device_.inputQueueCount();
            if (queued <= 0) return queued;
            return device_.read(dst, std::min<std::size_t>(std::size_t(queued), room));
        });
        // A line that reports readable but yields nothing (a hang-up) would spin; back off.
        if (n <= 0) std::this_thread::sleep_for(milliseconds(kSliceMs));
    }
}

}  // namespace dalicfg::mirovel
