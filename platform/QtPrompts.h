#pragma once
// The production Prompts: QMessageBox and QFileDialog, always shown on the UI thread.
#include "platform/Prompts.h"

namespace dalicfg::platform {

class QtPrompts final : public Prompts {
public:
    Answer messageBox(const QString& text, const QString& caption, Icon icon,
                      Buttons buttons) override;
    void showMessage(const QString& text) override;
    QString openFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir, const QString& filter,
                         const QString& defaultSuffix) override;
};

// Installs one process-wide QtPrompts as prompts(); call once the QApplication exists.
void installQtPrompts();

}  // namespace dalicfg::platform
