#pragma once
// Modal questions and file dialogs. Production shows Qt dialogs; tests install a scripted fake.
#include <QString>

namespace dalicfg::platform {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

class Prompts {
public:
    virtual ~Prompts() = default;
    // A message box with caption, icon and button set. Callable from any thread: a call from a
    // worker thread is carried out on the UI thread and blocks the worker until answered.
    virtual Answer messageBox(const QString& text, const QString& caption, Icon icon,
                              Buttons buttons) = 0;
    // The plain message: text only, one OK button.
    virtual void showMessage(const QString& text) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& dir,
                                 const QString& filter, const QString& defaultSuffix) = 0;
};

// The process-wide instance used by code that has no other way to reach one. Defaults to the Qt
// implementation; tests replace it.
Prompts& prompts();
void setPrompts(Prompts* p);  // nullptr restores the default

}  // namespace dalicfg::platform
