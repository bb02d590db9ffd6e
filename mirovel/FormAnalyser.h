#pragma once
// The bus analyser: the received lines decoded (time, source, target, command, answer) beside
// their own text, a filter bar with the count "shown of received", and CSV export of what is
// shown. One window follows the live capture; each opened log file gets a window of its own.
#include "mirovel/Capture.h"
#include "platform/SafeWrite.h"


#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace dalicfg::mirovel {

class FlatGrid;
class FrameModel;
class TFormStats;

class TFormAnalyser : public QWidget {
    Q_OBJECT
public:
    // Follows a capture someone else fills (the live one).
    TFormAnalyser(const Capture& live, QWidget* parent);
    // Owns a capture read from a file.
    TFormAnalyser(std::unique_ptr<Capture> loaded, const QString& fileName, QWidget* parent);
    ~TFormAnalyser() override;

    FrameModel* model() const { return model_; }
    const Capture& capture() const { return capture_; }
    TFormStats* statsWindow();

    // From the capture's owner.
    void noteAppended();
    void noteAnswered(std::size_t row);
    void noteReset();

    // Applies the filter bar now (it otherwise waits for typing to pause).
    void applyFilter();
    // Writes the shown rows as CSV; false when the file could not be written.
    platform::WriteResult exportCsv(const QString& fileName);
    void exportCsvAsked();
    void showStats();

private:
    void build();
    void updateCount();

    std::unique_ptr<Capture> owned_;
    const Capture& capture_;
    FrameModel* model_ = nullptr;
    FlatGrid* gFrames = nullptr;
    QComboBox* cbTarget = nullptr;
    QComboBox* cbKind = nullptr;
    QCheckBox* cbProblems = nullptr;
    QLineEdit* eSearch = nullptr;
    QLabel* lCount = nullptr;
    QPushButton* bExportCsv = nullptr;
    QPushButton* bStats = nullptr;
    QTimer* tTyping = nullptr;
    TFormStats* stats_ = nullptr;
    bool followNewest_ = true;
};

}  // namespace dalicfg::mirovel
