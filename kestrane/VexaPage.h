#pragma once
// The DALI VEXA tab: multi-port destination profiles, with its own search progress set.
#include "kestrane/MainPage.h"
#include "model/Dali_devices.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QTabWidget;

namespace dalicfg::ui {

class PanelButton;

class VexaPage : public MainPage {
    Q_OBJECT
public:
    explicit VexaPage(AppState& app, QWidget* parent = nullptr);

    void pcDALIVexaShow() { RefreshProfileList(); }
    void bDVAddClick();
    void bDVDelClick();
    void bDVResetClick();
    void bDVClearClick();
    void bDVProfCreateClick();
    // Dropping a row of lbDVDevs onto lbDVAddrs.
    void lbDVAddrsDragDrop();
    void RefreshProfileList();
    // The second save dialog of the main window. 1 written, 255 cancelled, 0 not written.
    int SaveVexaFile(const QByteArray& code);

    model::VexaSelection& selection() { return sel_; }

    QListWidget* lbDVAddrs = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* tsDVAddressing = nullptr;
    QWidget* tsDVDevices = nullptr;
    std::array<QCheckBox*, 64> cbA{};
    std::array<QCheckBox*, 16> cbDVG{};
    QCheckBox* cbDVBcast = nullptr;
    QListWidget* lbDVDevs = nullptr;
    QLabel* lDVSearch = nullptr;
    QProgressBar* pbDVSearch = nullptr;
    PanelButton* bDVSearch = nullptr;
    PanelButton* bDVAdd = nullptr;
    PanelButton* bDVProfCreate = nullptr;
    PanelButton* bDVReset = nullptr;
    PanelButton* bDVClear = nullptr;
    PanelButton* bDVDel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    model::VexaSelection sel_;
};

}  // namespace dalicfg::ui
