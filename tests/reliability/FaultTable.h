#pragma once
// What the fault tables over a tab share (the luminaire tab's read and save, the network
// compilation): the simulator on the table's scenario, reached over Modbus-TCP or the USB
// programmer's line as the parameter says; what the user was told while a row ran; and the
// faults cleared and the link made again afterwards. Fixture is the tab's own fixture.
#include "platform/StatusSink.h"
#include "tests/reliability/WindowLink.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace dalicfg::testing {

template <class Fixture>
class FaultTable : public Fixture, public ::testing::WithParamInterface<Via> {
protected:
    // The simulator on scenario and the program shown, its error statuses collected; false when
    // the simulator does not start. The caller connects through the window once its own hooks
    // are in place.
    bool startFor(const QByteArray& scenario, Via via)
    {
        this->sim_ = startSim(this->home_, scenario, via);
        if (!this->sim_)
            return false;
        this->start();
        this->show();
        QObject::connect(&this->main(), &ui::TForm1::statusShown, &this->main(),
                         [this](const QString& text, int color) {
                             if (color == platform::kStatusError)
                                 errors_ << text;
                         });
        via_ = via;
        return true;
    }

    // Error statuses and boxes since the row began, but the box `asked` (a question the row
    // asks itself).
    QString failureShown(const QString& asked = QString()) const
    {
        QStringList all = errors_;
        for (const PromptCall& c : this->prompts_.calls().mid(promptsBefore_))
            if (asked.isEmpty() || c.text != asked)
                all << c.text;
        return all.join(QStringLiteral(" | "));
    }

    // A row begins: nothing told yet.
    void forgetShown()
    {
        errors_.clear();
        promptsBefore_ = int(this->prompts_.calls().size());
    }

    // Faults gone; a link the fault ended is made again as the user does.
    void clearFaultsAndReconnect()
    {
        ASSERT_TRUE(this->sim_->control(QStringLiteral("linkfault clear")).startsWith("OK"));
        ASSERT_TRUE(this->sim_->control(QStringLiteral("fault off")).startsWith("OK"));
        if (this->state().link.LinkState == link::kNotConnected) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !this->main().PageControl1->isVisible(); },
                                        20000));
            ASSERT_TRUE(connectThroughWindow(this->state(), *this->sim_, via_));
        }
    }

    Via via_ = Via::Tcp;
    QStringList errors_;
    int promptsBefore_ = 0;
};

// The parameter's name in the test's name.
inline std::string viaName(const ::testing::TestParamInfo<Via>& info)
{
    return info.param == Via::Tcp ? "Tcp" : "Usb";
}

}  // namespace dalicfg::testing
