#pragma once
// A Mirovel main window in a temporary data folder, with scripted message boxes; the Qt
// application lives for the whole test program.
#include "mirovel/MonSettings.h"
#include "mirovel/MonitorModel.h"
#include "mirovel/Panels.h"
#include "mirovel/Unit1.h"
#include "mirovel/Unit2.h"
#include "platform/UiLook.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace dalicfg::testing {

class QtApp : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "mirovel-test";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
        platform::applyUiLook();  // the font and dialog texts users get
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// The fill colour a panel was given.
inline QColor fill(const ui::ColorPanel* p) { return platform::fromTColor(p->background()); }

// Processes events until pred holds or the deadline passes; returns pred().
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    return pred();
}

class MirovelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
        QDir(tmp.path()).mkpath(QStringLiteral("Kestrane"));
    }
    void TearDown() override {
        form.reset();
        EXPECT_TRUE(prompts.unexpected().isEmpty()) << prompts.unexpected().join('\n').toStdString();
    }

    void writeSettings(const mirovel::MonSettingsRecord& s) {
        QFile f(tmp.filePath(QStringLiteral("Kestrane/mconfig.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(s.encode());
    }
    mirovel::MonSettingsRecord readSettings() {
        QFile f(tmp.filePath(QStringLiteral("Kestrane/mconfig.dat")));
        mirovel::MonSettingsRecord s;
        if (f.open(QIODevice::ReadOnly)) s.decode(f.readAll());
        return s;
    }

    // Creates and shows the main window (start-up loads the settings, opens the connection
    // window).
    void start() {
        form = std::make_unique<mirovel::TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <class T>
    T* find(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString cell(int row, int col) const { return form->model()->cell(row, col); }

    QTemporaryDir tmp;
    ScriptedPrompts prompts;
    std::unique_ptr<mirovel::TForm1> form;
};

}  // namespace dalicfg::testing
