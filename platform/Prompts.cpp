#include "platform/Prompts.h"

#include <QDebug>
#include <atomic>

namespace dalicfg::platform {

namespace {

// Used until a program installs its dialogs: a process without windows must not block on a
// box nobody can see, so it logs and gives the cautious answer.
class FallbackPrompts final : public Prompts {
public:
    Answer messageBox(const QString& text, const QString& caption, Icon, Buttons buttons) override
    {
        qWarning().noquote() << "[box]" << caption << ":" << text;
        switch (buttons) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::OkCancel: return Answer::Cancel;
        case Buttons::YesNo: return Answer::No;
        }
        return Answer::Ok;
    }
    void showMessage(const QString& text) override
    {
        qWarning().noquote() << "[message]" << text;
    }
    QString openFileName(const QString& caption, const QString&, const QString&) override
    {
        qWarning().noquote() << "[open dialog]" << caption;
        return {};
    }
    QString saveFileName(const QString& caption, const QString&, const QString&,
                         const QString&) override
    {
        qWarning().noquote() << "[save dialog]" << caption;
        return {};
    }
};

FallbackPrompts& fallback()
{
    static FallbackPrompts f;
    return f;
}

std::atomic<Prompts*> installed{nullptr};

}  // namespace

Prompts& prompts()
{
    Prompts* p = installed.load();
    return p ? *p : fallback();
}

void setPrompts(Prompts* p)
{
    installed.store(p);
}

}  // namespace dalicfg::platform
