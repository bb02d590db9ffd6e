#pragma once
// The DALI VEXA tab: multi-port destination profiles, with its own search progress set.
#include "kestrane/MainPage.h"

class QLabel;
class QListWidget;
class QProgressBar;

namespace dalicfg::ui {

class PanelButton;

class VexaPage : public MainPage {
    Q_OBJECT
public:
    explicit VexaPage(AppState& app, QWidget* parent = nullptr);

    QListWidget* lbDVAddrs = nullptr;
    QListWidget* lbDVDevs = nullptr;
    QLabel* lDVSearch = nullptr;
    QProgressBar* pbDVSearch = nullptr;
    PanelButton* bDVSearch = nullptr;
};

}  // namespace dalicfg::ui
