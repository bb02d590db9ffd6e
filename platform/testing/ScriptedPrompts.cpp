/*
 * Answers prompts from a script instead of a user and records each one. A test queues its
 * expectations first; a prompt then takes the first entry that fits, while one without a match
 * gets a negative or empty answer and is listed as unexpected. One-time entries are removed when
 * used, so whatever is still pending at the end was never asked for. One mutex guards the script
 * and the records, and each recorded call wakes threads blocked in waitForCalls().
 */
#include "platform/testing/ScriptedPrompts.h"

namespace dalicfg::testing {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

namespace {

// Picks the refusing answer a button set offers, so an unscripted box does not let the tested code
// go on as if the user had agreed. A box with Ok alone has no refusal to give.
Answer negative(Buttons b)
{
    switch (b) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::YesNo: return Answer::No;
    }
    return Answer::Ok;
}

bool matches(const QString& match, const QString& text, const QString& caption)
{
    // A case-sensitive substring test, so a short distinctive part of the text or caption is
    // enough; an empty match fits every prompt.
    return text.contains(match) || caption.contains(match);
}

}  // namespace

ScriptedPrompts::ScriptedPrompts(bool install)
{
    if (install) {
        platform::setPrompts(this);
        installed_ = true;
    }
}

ScriptedPrompts::~ScriptedPrompts()
{
    // Prompts installed after this object are left in place.
    if (installed_ && &platform::prompts() == this)
        platform::setPrompts(nullptr);
}

ScriptedPrompts& ScriptedPrompts::expectBox(const QString& match, Answer answer,
                                            std::optional<Icon> icon,
                                            std::optional<Buttons> buttons)
{
    std::lock_guard lock(m_);
    // An icon or button set left out accepts any value; a given one must be equal, or the box
    // passes on to the next entry.
    expectations_.append({PromptCall::Box, match, answer, icon, buttons, false});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectMessage(const QString& match)
{
    std::lock_guard lock(m_);
    // The answer is only a filler here, since showMessage() returns nothing.
    expectations_.append({PromptCall::Message, match, Answer::Ok, std::nullopt, std::nullopt, false});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::allow(const QString& match, Answer answer)
{
    std::lock_guard lock(m_);
    // The final true makes the entry persistent: it is never used up, and showMessage() accepts it
    // too despite its Box kind. Entries are tried in the order they were added, so a broad one
    // placed early takes prompts meant for a narrower one after it, which then stays pending.
    expectations_.append({PromptCall::Box, match, answer, std::nullopt, std::nullopt, true});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectOpenFile(const QString& fileName)
{
    std::lock_guard lock(m_);
    openAnswers_.append(fileName);
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectSaveFile(const QString& fileName)
{
    std::lock_guard lock(m_);
    saveAnswers_.append(fileName);
    return *this;
}

QList<PromptCall> ScriptedPrompts::calls() const
{
    std::lock_guard lock(m_);
    return calls_;
}

QStringList ScriptedPrompts::unexpected() const
{
    std::lock_guard lock(m_);
    return unexpected_;
}

QStringList ScriptedPrompts::pending() const
{
    std::lock_guard lock(m_);
    QStringList out;
    for (const Expectation& e : expectations_) {
        // Persistent entries permit a prompt but do not demand it, so an unused one is not
        // reported.
        if (!e.persistent)
            out << (e.kind == PromptCall::Box ? QStringLiteral("box: ") : QStringLiteral("message: "))
                       + e.match;
    }
    for (const QString& f : openAnswers_)
        out << QStringLiteral("open: ") + f;
    for (const QString& f : saveAnswers_)
        out << QStringLiteral("save: ") + f;
    return out;
}

int ScriptedPrompts::count(const QString& match) const
{
    std::lock_guard lock(m_);
    int n = 0;
    for (const PromptCall& c : calls_) {
        // File dialogs are left out, even when their caption contains the match.
        if ((c.kind == PromptCall::Box || c.kind == PromptCall::Message)
            && matches(match, c.text, c.caption))
            ++n;
    }
    return n;
}

bool ScriptedPrompts::waitForCalls(int n, int timeoutMs) const
{
    std::unique_lock lock(m_);
    // Waits for n calls in total since construction or the last clear(), not n further ones: with
    // 2 recorded, waiting for 3 needs one more. The lock is released during the wait, so other
    // threads can record their prompts.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return calls_.size() >= n; });
}

void ScriptedPrompts::clear()
{
    std::lock_guard lock(m_);
    expectations_.clear();
    openAnswers_.clear();
    saveAnswers_.clear();
    calls_.clear();
    unexpected_.clear();
}

// Must be called with m_ held, so that a woken waiter sees the list with the new call already in
// it.
void ScriptedPrompts::record(PromptCall call)
{
    calls_.append(std::move(call));
    cv_.notify_all();
}

Answer ScriptedPrompts::messageBox(const QString& text, const QString& caption, Icon icon,
                                   Buttons buttons)
{
    std::lock_guard lock(m_);
    PromptCall call{PromptCall::Box, text, caption, icon, buttons, negative(buttons), {}, false};
    for (qsizetype i = 0; i < expectations_.size(); ++i) {
        const Expectation& e = expectations_[i];
        if (e.kind != PromptCall::Box || !matches(e.match, text, caption))
            continue;
        if ((e.icon && *e.icon != icon) || (e.buttons && *e.buttons != buttons))
            continue;
        // The answer is copied before removeAt(), after which e no longer refers to this entry;
        // the loop must then end at once.
        call.answer = e.answer;
        call.expected = true;
        if (!e.persistent)
            expectations_.removeAt(i);
        break;
    }
    if (!call.expected)
        unexpected_ << QStringLiteral("box: %1 | %2").arg(caption, text);
    record(call);
    return call.answer;
}

void ScriptedPrompts::showMessage(const QString& text)
{
    std::lock_guard lock(m_);
    PromptCall call{PromptCall::Message, text, {}, Icon::None, Buttons::Ok, Answer::Ok, {}, false};
    for (qsizetype i = 0; i < expectations_.size(); ++i) {
        const Expectation& e = expectations_[i];
        // A message has no caption, icon or buttons to compare, so the text alone decides.
        const bool kindOk = e.kind == PromptCall::Message || e.persistent;
        if (!kindOk || !text.contains(e.match))
            continue;
        call.expected = true;
        if (!e.persistent)
            expectations_.removeAt(i);
        break;
    }
    if (!call.expected)
        unexpected_ << QStringLiteral("message: ") + text;
    record(call);
}

QString ScriptedPrompts::openFileName(const QString& caption, const QString&, const QString&)
{
    std::lock_guard lock(m_);
    PromptCall call{PromptCall::OpenFile, {}, caption, Icon::None, Buttons::Ok, Answer::Ok, {}, false};
    if (!openAnswers_.isEmpty()) {
        // Names are handed out in the order they were queued, whatever the caption. With none
        // left, fileName stays empty and the call is listed as unexpected.
        call.fileName = openAnswers_.takeFirst();
        call.expected = true;
    } else {
        unexpected_ << QStringLiteral("open: ") + caption;
    }
    record(call);
    return call.fileName;
}

QString ScriptedPrompts::saveFileName(const QString& caption, const QString&, const QString&,
                                      const QString&)
{
    std::lock_guard lock(m_);
    PromptCall call{PromptCall::SaveFile, {}, caption, Icon::None, Buttons::Ok, Answer::Ok, {}, false};
    // Save names have their own queue, so an open dialog cannot use one up.
    if (!saveAnswers_.isEmpty()) {
        call.fileName = saveAnswers_.takeFirst();
        call.expected = true;
    } else {
        unexpected_ << QStringLiteral("save: ") + caption;
    }
    record(call);
    return call.fileName;
}

QString describe(const QList<PromptCall>& calls)
{
    QStringList lines;
    // File dialogs carry no text, so their line ends after the separator; answers and chosen names
    // are not shown.
    for (const PromptCall& c : calls)
        lines << QStringLiteral("%1 | %2").arg(c.caption, c.text);
    return lines.join('\n');
}

}  // namespace dalicfg::testing
