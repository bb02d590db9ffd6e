#pragma once
// A fresh configurator per test: its own data home and current folder, scripted message boxes,
// every window created in start-up order. Status messages are recorded as they are shown.
#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/fCon.h"
#include "kestrane/fMainForm.h"
#include "platform/UiLook.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace dalicfg::testing {

// The program's own application object, so events are delivered as in the program.
inline QApplication& testApp()
{
    static int argc = 1;
    static char name[] = "kestrane-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new ui::KestraneApplication(argc, argv);
        platform::applyUiLook();  // the font and dialog texts users get
        return a;
    }();
    return *app;
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(home_.isValid());
        dataHome_ = home_.filePath(QStringLiteral("data"));
        cwd_ = home_.filePath(QStringLiteral("cwd"));
        QDir().mkpath(dataHome_);
        QDir().mkpath(cwd_);
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_DATA_HOME", dataHome_.toUtf8());
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(cwd_);
    }

    void TearDown() override
    {
        app_.reset();
        state_.reset();
        QDir::setCurrent(oldCwd_);
        EXPECT_TRUE(prompts_.unexpected().isEmpty()) << prompts_.unexpected().join('\n').toStdString();
    }

    // Creates the program's windows (as at process start).
    void start()
    {
        state_ = std::make_unique<ui::AppState>();
        app_ = std::make_unique<ui::KestraneApp>(*state_);
        QObject::connect(&main(), &ui::TForm1::statusShown, &main(),
                         [this](const QString& text, int) { statusLog_ << text; });
    }
    // Shows the main window (its first display loads the settings).
    void show()
    {
        main().show();
        QApplication::processEvents();
    }

    // Waits (generously) until `timer` has fired n times from now. Whatever its ticks do has then
    // run, and so has whatever was due before them: how a test shows that something it waits
    // to see not happen had its chance to happen.
    static bool ticks(QTimer* timer, int n)
    {
        QSignalSpy spy(timer, &QTimer::timeout);
        return QTest::qWaitFor([&] { return spy.count() >= n; }, 20000);
    }

    ui::AppState& state() { return *state_; }
    ui::TForm1& main() { return app_->mainWindow(); }
    QString configPath() const { return dataHome_ + QStringLiteral("/Kestrane/config.dat"); }

    QTemporaryDir home_;
    QString dataHome_;
    QString cwd_;
    QString oldCwd_;
    ScriptedPrompts prompts_;
    QStringList statusLog_;
    std::unique_ptr<ui::AppState> state_;
    std::unique_ptr<ui::KestraneApp> app_;
};

// The connection window's Modbus-TCP fields set for a gateway at 127.0.0.1:port.
inline void fillTcpFields(ui::TForm3& con, quint16 port, int slaveId = 1)
{
    con.eIP3->setText(QStringLiteral("127"));
    con.eIP2->setText(QStringLiteral("0"));
    con.eIP1->setText(QStringLiteral("0"));
    con.eIP0->setText(QStringLiteral("1"));
    con.EPort_gw->setText(QString::number(port));
    con.eSlaveID->setText(QString::number(slaveId));
}

}  // namespace dalicfg::testing
