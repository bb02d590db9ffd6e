#pragma once
// Standard error of the command line: messages of the lower layers (their message boxes and
// status lines) as plain lines, tagged with the gateway of the thread that raised them, and the
// progress of every running gateway - one redrawn bar on a terminal, plain lines otherwise.
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <mutex>

namespace dalicfg::cli {

// What the lower layers reported on one thread while a gateway was worked on: errors there
// mean the bus work cannot be trusted.
struct Journal {
    QString tag;     // "" for a single gateway
    int errors = 0;  // message boxes and error-coloured status lines
    QStringList lines;
};

// Errors reported on this thread's journal so far (0 without one).
int JournalErrors();

// Installs j as this thread's journal for the lifetime of the guard.
class JournalScope {
public:
    explicit JournalScope(Journal& j);
    ~JournalScope();

private:
    Journal* previous_;
};

class Console final : public platform::Prompts, public platform::StatusSink {
public:
    // interactive: stdin is a terminal, so questions may be asked there. bar: stderr is a
    // terminal, so progress is one redrawn line.
    Console(std::FILE* err, bool interactive, bool bar);

    // Installs this as the process's prompts and status sink, and restores the defaults on
    // destruction.
    void install();
    ~Console() override;

    // A line on stderr (the bar, if shown, is cleared first and drawn again after it).
    void line(const QString& text);
    // Progress of one gateway (0..100) and what it is doing.
    void progress(const QString& who, int percent, const QString& phase);
    void finishProgress();
    // A yes/no question on the terminal; false without one.
    bool ask(const QString& question);

    // platform::Prompts: every box is reported; questions get the cautious answer.
    platform::Answer messageBox(const QString& text, const QString& caption, platform::Icon icon,
        platform::Buttons buttons) override;
    void showMessage(const QString& text) override;
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    // platform::StatusSink
    void showStatus(const QString& text, int color, bool autoClear) override;

private:
    void report(const QString& text, bool error);
    void writeLocked(const QString& text);
    void drawBarLocked();
    void clearBarLocked();

    std::FILE* err_;
    bool interactive_;
    bool bar_;
    bool installed_ = false;
    bool barShown_ = false;
    std::recursive_mutex m_;
    struct State {
        int percent = 0;
        QString phase;
    };
    std::map<QString, State> jobs_;
};

// Results on standard output. Every write and flush is checked; the first failure is kept so
// that the command ends with a failure however much it printed after it.
bool WriteOutput(std::FILE* out, const QByteArray& bytes);
// "" while everything written to out reached it, otherwise why not in Russian; flushes first.
QString OutputFailure(std::FILE* out);
// Forgets a kept failure (each command run starts afresh).
void ResetOutputFailure();

// Plain "Ошибка: ..." text with the layer's line breaks ("\n\r", "\r\n") made single spaces.
QString OneLine(const QString& text);

}  // namespace dalicfg::cli
