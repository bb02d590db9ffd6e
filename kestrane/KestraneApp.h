#pragma once
// The configurator's windows, created once in start-up order and never re-created, plus the
// hooks that tie the link to the user interface (painting waits, the transmit indicator).
#include "kestrane/AppState.h"

#include <QApplication>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace dalicfg::ui {

class KestraneApp {
public:
    explicit KestraneApp(AppState& app);
    ~KestraneApp();
    KestraneApp(const KestraneApp&) = delete;
    KestraneApp& operator=(const KestraneApp&) = delete;

    AppState& state() { return app_; }
    TForm1& mainWindow() { return *app_.forms.Form1; }
    // Every window in creation order.
    const std::vector<QWidget*>& windows() const { return windows_; }

private:
    AppState& app_;
    std::vector<QWidget*> windows_;
    std::unique_ptr<QObject> waitFilter_;
};

// Installs the link's sleep hook: a wait on the UI thread keeps the windows painting but lets
// neither user input nor bus-polling timers run; on other threads it simply sleeps. The filter
// object returned must outlive the link's use of the hook.
std::unique_ptr<QObject> installUiWait(link::Link& link);

// The program's application object: an exception escaping an event handler is shown in a
// message box and the event loop goes on, instead of ending the program.
class KestraneApplication : public QApplication {
public:
    KestraneApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* e) override;
};

}  // namespace dalicfg::ui
