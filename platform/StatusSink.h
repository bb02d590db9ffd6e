#pragma once
// Where ShowStatus reports to. The main window's status line installs itself here; below the
// windows only this interface is known.
#include <QString>

namespace dalicfg::platform {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    // colour is a TColor value (0 = normal). Callable from any thread: calls from a worker
    // thread are queued to the UI thread.
    virtual void showStatus(const QString& text, int color, bool autoClear) = 0;
};

StatusSink& statusSink();          // a sink that only records the last message until one is set
void setStatusSink(StatusSink* s);  // nullptr restores the default

// Convenience used everywhere: ShowStatus(text, colour, autoClear).
void ShowStatus(const QString& text, int color, bool autoClear = true);

inline constexpr int kStatusNormal = 0;
inline constexpr int kStatusError = 6342;        // 0x0018C6
inline constexpr int kStatusInfo = 14917636;     // 0xE3A004

}  // namespace dalicfg::platform
