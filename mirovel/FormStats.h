#pragma once
// Statistics of a capture: bus load and frames per second (a plot of the last minutes up to the
// whole capture) and a table per target: commands, queries, answers, no answers, errors, last
// seen. Exportable as CSV. Kept current once a second while lines arrive.
#include "mirovel/Capture.h"
#include "platform/SafeWrite.h"


#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace dalicfg::mirovel {

class LoadPlot;

class TFormStats : public QWidget {
    Q_OBJECT
public:
    TFormStats(const Capture& capture, QWidget* parent);

    void noteChanged();
    void noteReset();
    // Takes every row now and redraws.
    void refresh();
    const CaptureStats& stats() const { return stats_; }
    platform::WriteResult exportCsv(const QString& fileName);
    void exportCsvAsked();

private:
    const Capture& capture_;
    CaptureStats stats_;
    bool dirty_ = true;
    QLabel* lSummary = nullptr;
    QComboBox* cbRange = nullptr;
    LoadPlot* plot_ = nullptr;
    QTableWidget* gTargets = nullptr;
    QPushButton* bExportCsv = nullptr;
    QTimer* tRefresh = nullptr;
};

}  // namespace dalicfg::mirovel
