#pragma once
// The monitor's connection state: link kind, settings record, the TCP client, the serial device
// with its reader thread, and RxBuf. One instance, owned by the main window.
#include "mirovel/MonSettings.h"
#include "mirovel/ReadThread.h"
#include "mirovel/RxBuffer.h"
#include "platform/SerialDevice.h"
#include "platform/TcpClient.h"

#include <cstdint>
#include <memory>

namespace dalicfg::mirovel {

enum : std::uint8_t { kLinkNone = 0, kLinkTcp = 1, kLinkUsb = 3 };

struct MonLink {
    std::uint8_t MonLinkState = kLinkNone;
    MonSettingsRecord MonSettings;
    platform::TcpClient tcp;
    platform::SerialDevice serial;
    RxBuffer RxBuf;
    std::unique_ptr<ReadThread> reader;
    QString usbPortName;   // the port of the running USB link
    QString COMName;       // the programmer's port last connected to ("mconfig.ports")

    // Stops the reader thread (waiting for it to end) and closes the port.
    void closeSerial() {
        if (reader) reader->requestStop();
        reader.reset();
        serial.close();
    }
};

}  // namespace dalicfg::mirovel
