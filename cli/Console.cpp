/*
 * Carries results to standard output and messages and progress to the err stream. WriteOutput
 * keeps the first failure in a process-wide atomic, which OutputFailure turns into text until
 * ResetOutputFailure clears it. Messages of the lower layers arrive through the Prompts and
 * StatusSink overrides, pass through report into the calling thread's Journal and end in line.
 * Writes to err happen under m_: the progress bar is wiped before other text, and line draws it
 * again from jobs_.
 */
#include "cli/Console.h"

#include "platform/SafeWrite.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <cstdio>
#include <iostream>
#include <string>

namespace dalicfg::cli {

namespace {

// Held per thread, so that gateways worked on side by side gather their messages apart. With null
// here, report still prints but records nothing.
thread_local Journal* tJournal = nullptr;

// errno of the first failed write to standard output; -1 for a failure without one.
std::atomic<int> gOutputError {0};

void noteOutputError(int error)
{
    // The exchange succeeds while the stored value is still 0, so a later failure cannot replace
    // the first. An errno of 0 is stored as -1, because 0 stands for no failure.
    int none = 0;
    gOutputError.compare_exchange_strong(none, error != 0 ? error : -1);
}

}  // namespace

int JournalErrors()
{
    return tJournal ? tJournal->errors : 0;
}

JournalScope::JournalScope(Journal& j) : previous_(tJournal)
{
    tJournal = &j;
}

// Puts the outer journal back: scopes may nest, but must end in reverse order on the thread that
// opened them.
JournalScope::~JournalScope()
{
    tJournal = previous_;
}

bool WriteOutput(std::FILE* out, const QByteArray& bytes)
{
    errno = 0;
    const size_t n = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    if (n != static_cast<size_t>(bytes.size())) {
        noteOutputError(errno);
        return false;
    }
    // Bytes may still sit in the stdio buffer after fwrite, so a full disk can surface at the
    // flush; errno is cleared again to keep a stale code from being recorded.
    errno = 0;
    if (std::fflush(out) != 0) {
        noteOutputError(errno);
        return false;
    }
    return true;
}

QString OutputFailure(std::FILE* out)
{
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out))
        noteOutputError(errno);
    const int error = gOutputError.load();
    if (error == 0)
        return {};
    return QStringLiteral("не удалось записать в стандартный вывод: %1")
        .arg(error > 0 ? platform::WriteErrorText(error) : QStringLiteral("ошибка записи"));
}

void ResetOutputFailure()
{
    gOutputError = 0;
}

QString OneLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\\s*[\r\n]+\\s*"));
    return QString(text).replace(breaks, QStringLiteral(" ")).trimmed();
}

Console::Console(std::FILE* err, bool interactive, bool bar)
    : err_(err), interactive_(interactive), bar_(bar)
{
}

void Console::install()
{
    platform::setPrompts(this);
    platform::setStatusSink(this);
    installed_ = true;
}

Console::~Console()
{
    if (installed_) {
        platform::setPrompts(nullptr);
        platform::setStatusSink(nullptr);
    }
}

void Console::writeLocked(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), err_);
    std::fflush(err_);
}

void Console::clearBarLocked()
{
    if (barShown_)
        writeLocked(QStringLiteral("\r\033[K"));
    barShown_ = false;
}

void Console::drawBarLocked()
{
    if (!bar_ || jobs_.empty())
        return;
    int sum = 0;
    int done = 0;
    QString phase;
    for (const auto& [who, s] : jobs_) {
        // Jobs at 50 and 100 give a sum of 150, 75 percent and 22 filled cells of 30, with 1 of 2
        // done. The phase shown belongs to the first unfinished job in key order.
        sum += s.percent;
        if (s.percent >= 100)
            ++done;
        else if (phase.isEmpty())
            phase = who.isEmpty() ? s.phase : who + QStringLiteral(": ") + s.phase;
    }
    const int total = static_cast<int>(jobs_.size());
    const int percent = sum / total;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    QString text = QStringLiteral("\r\033[K[") + QString(filled, QChar('#'))
        + QString(kWidth - filled, QChar(' ')) + QStringLiteral("] %1%").arg(percent, 3);
    if (total > 1)
        text += QStringLiteral("  готово %1 из %2").arg(done).arg(total);
    if (!phase.isEmpty())
        text += QStringLiteral("  ") + phase.left(40);
    writeLocked(text);
    barShown_ = true;
}

void Console::line(const QString& text)
{
    std::lock_guard lock(m_);
    clearBarLocked();
    writeLocked(text + QLatin1Char('\n'));
    drawBarLocked();
}

void Console::progress(const QString& who, int percent, const QString& phase)
{
    std::lock_guard lock(m_);
    State& s = jobs_[who];
    const bool newPhase = s.phase != phase;
    const int p = std::clamp(percent, 0, 100);
    // An unchanged state is dropped while the bar is visible; once ask has wiped it, the same
    // values draw it again. Without a bar, barShown_ stays false and a line is printed when the
    // phase changes.
    if (!newPhase && p == s.percent && barShown_)
        return;
    s.percent = p;
    s.phase = phase;
    if (bar_) {
        clearBarLocked();
        drawBarLocked();
    } else if (newPhase) {
        writeLocked(
            (who.isEmpty() ? QString() : who + QStringLiteral(": ")) + phase + QLatin1Char('\n'));
    }
}

void Console::finishProgress()
{
    std::lock_guard lock(m_);
    clearBarLocked();
    jobs_.clear();
}

bool Console::ask(const QString& question)
{
    if (!interactive_)
        return false;
    {
        // The lock ends before the wait for an answer, so other threads can go on printing.
        std::lock_guard lock(m_);
        clearBarLocked();
        writeLocked(question + QStringLiteral(" [д/н] "));
    }
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    const QString a = QString::fromStdString(answer).trimmed().toLower();
    return a == QStringLiteral("д") || a == QStringLiteral("да") || a == QStringLiteral("y")
        || a == QStringLiteral("yes");
}

void Console::report(const QString& text, bool error)
{
    QString tag;
    if (Journal* j = tJournal) {
        if (error)
            ++j->errors;
        j->lines << OneLine(text);
        tag = j->tag;
    }
    line((tag.isEmpty() ? QString() : tag + QStringLiteral(": ")) + OneLine(text));
}

platform::Answer Console::messageBox(
    const QString& text, const QString&, platform::Icon icon, platform::Buttons buttons)
{
    // Warnings raise the journal's error count just as errors do. The reply then comes from the
    // set of buttons, without waiting for input.
    report(text, icon == platform::Icon::Error || icon == platform::Icon::Warning);
    switch (buttons) {
    case platform::Buttons::Ok:
        return platform::Answer::Ok;
    case platform::Buttons::OkCancel:
        return platform::Answer::Cancel;
    case platform::Buttons::YesNo:
        return platform::Answer::No;
    }
    return platform::Answer::Ok;
}

void Console::showMessage(const QString& text)
{
    report(text, true);
}

void Console::showStatus(const QString& text, int color, bool)
{
    // Only failures matter here; the programs' progress texts have their own line.
    if (color == platform::kStatusError)
        report(text, true);
}

}  // namespace dalicfg::cli
