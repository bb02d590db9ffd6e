#pragma once
// A Prompts fake for tests: queue the boxes and file dialogs the test expects with their
// answers; every call is recorded, and a box nobody expected is answered negatively and listed
// in unexpected() so the test can fail. Thread-safe; answers on the calling thread.
#include "platform/Prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace dalicfg::testing {

struct PromptCall {
    enum Kind { Box, Message, OpenFile, SaveFile } kind = Box;
    QString text;     // box or message text; empty for file dialogs
    QString caption;  // box caption or dialog caption
    platform::Icon icon = platform::Icon::None;
    platform::Buttons buttons = platform::Buttons::Ok;
    platform::Answer answer = platform::Answer::Ok;
    QString fileName;  // what a file dialog returned
    bool expected = false;
};

class ScriptedPrompts final : public platform::Prompts {
public:
    // Installs itself as platform::prompts() unless told not to; the destructor restores the
    // default when it is still the installed one.
    explicit ScriptedPrompts(bool install = true);
    ~ScriptedPrompts() override;

    // One box (messageBox) whose text or caption contains match; optional icon/buttons must
    // equal the call's. Expectations are used once, first matching one wins.
    ScriptedPrompts& expectBox(const QString& match, platform::Answer answer = platform::Answer::Ok,
                               std::optional<platform::Icon> icon = std::nullopt,
                               std::optional<platform::Buttons> buttons = std::nullopt);
    // One plain message (showMessage) whose text contains match.
    ScriptedPrompts& expectMessage(const QString& match);
    // Boxes and messages containing match, any number of times (none is fine too).
    ScriptedPrompts& allow(const QString& match, platform::Answer answer = platform::Answer::Ok);
    // File dialog answers, used in order; an empty name means the user cancelled.
    ScriptedPrompts& expectOpenFile(const QString& fileName);
    ScriptedPrompts& expectSaveFile(const QString& fileName);

    QList<PromptCall> calls() const;
    // Descriptions of calls nobody expected ("box: caption | text", "open: caption", ...).
    QStringList unexpected() const;
    // Expectations not used yet.
    QStringList pending() const;
    // How many recorded boxes and messages contain match in text or caption.
    int count(const QString& match) const;
    // Waits until at least n calls were recorded (for calls made on other threads).
    bool waitForCalls(int n, int timeoutMs) const;
    void clear();

    platform::Answer messageBox(const QString& text, const QString& caption, platform::Icon icon,
                                platform::Buttons buttons) override;
    void showMessage(const QString& text) override;
    QString openFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir, const QString& filter,
                         const QString& defaultSuffix) override;

private:
    struct Expectation {
        PromptCall::Kind kind;
        QString match;
        platform::Answer answer;
        std::optional<platform::Icon> icon;
        std::optional<platform::Buttons> buttons;
        bool persistent = false;
    };
    void record(PromptCall call);

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    QList<Expectation> expectations_;
    QStringList openAnswers_;
    QStringList saveAnswers_;
    QList<PromptCall> calls_;
    QStringList unexpected_;
    bool installed_ = false;
};

// Text of the boxes recorded, one "caption | text" per call; handy in failure messages.
QString describe(const QList<PromptCall>& calls);

}  // namespace dalicfg::testing
