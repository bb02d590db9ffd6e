#pragma once
// The USB programmer's reader: moves bytes from the serial device into RxBuf until stopped.
#include "mirovel/RxBuffer.h"

#include <atomic>
#include <thread>

namespace dalicfg::platform { class SerialDevice; }

namespace dalicfg::mirovel {

class ReadThread {
public:
    // Starts reading at once.
    ReadThread(platform::SerialDevice& device, RxBuffer& buffer);
    ~ReadThread();  // stops and joins
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    void requestStop();
    // Waits until the loop has ended; it notices a stop request within one poll slice.
    void join();

    // How long one wait for incoming characters lasts.
    static constexpr int kCharWaitMs = 2000;

private:
    void Execute();

    platform::SerialDevice& device_;
    RxBuffer& buffer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace dalicfg::mirovel
