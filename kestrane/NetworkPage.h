#pragma once
// The network constructor tab ("Конструктор сети"): the device list with its search progress
// set, the network counters, the group panel and the device pop-up menus.
#include "kestrane/MainPage.h"
#include "model/DeviceSearch.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QGroupBox;
class QLineEdit;
class QTimer;
class QPoint;

namespace dalicfg::ui {

class PanelButton;
class ColorPanel;

class NetworkPage : public MainPage {
    Q_OBJECT
public:
    explicit NetworkPage(AppState& app, QWidget* parent = nullptr);

    // Starts a device search (the "Обновить" buttons, "Обновить список", the end of a
    // compilation, a short-address change). Nothing happens without a link or editor.
    void bDevSearchClick();
    // One address per tick.
    void tDevSearchTimer();
    // Rebuilds the group table, every device list, the group panel, the counters and the
    // visibility of the sensor and luminaire tabs from the network model.
    void RefreshNetworkViews();
    // Empties the network tables and refreshes the views (editor mode start).
    void ClearNetwork();
    void cbDLGNumChange(int index);
    // The pop-up menu of the device list: the refresh menu when no row is selected, else the
    // device menu. pos is in lbDevList's coordinates; the menu opens at the mouse cursor.
    void lbDevListContextPopup(const QPoint& pos);

    model::DeviceSearch& deviceSearch() { return search_; }

    // Device list and the search progress set.
    QListWidget* lbDevList = nullptr;
    QLabel* lDevSearch = nullptr;
    QProgressBar* pbDevSearch = nullptr;
    PanelButton* bDevSearch = nullptr;
    // Network compilation controls.
    ColorPanel* pDevCnt = nullptr;
    QLabel* lNetComp = nullptr;
    PanelButton* bNetCompManager = nullptr;
    // Network composition counters.
    QLabel* lDLTotal = nullptr;
    QLabel* lDLLeds = nullptr;
    QLabel* lDLPirs = nullptr;
    QLabel* lDLLights = nullptr;
    // Group panel and the constructor panel shown in its place.
    QGroupBox* gbDevSettings = nullptr;
    QWidget* pConstructor = nullptr;
    QLabel* lNetCompWait1 = nullptr;
    QLabel* lNetCompWait2 = nullptr;
    QLabel* lCompTimeElapsed = nullptr;
    QComboBox* cbDLGNum = nullptr;
    QListWidget* lbDLGDevs = nullptr;
    PanelButton* bAddToGroup = nullptr;
    PanelButton* bRemoveFromGroup = nullptr;
    QLabel* lDLGName = nullptr;
    PanelButton* bDLGRename = nullptr;
    QLabel* lDLGTotal = nullptr;
    QLabel* lDLGLeds = nullptr;
    QLabel* lDLGPirs = nullptr;
    QLabel* lDLGLights = nullptr;
    QLineEdit* eNewGName = nullptr;
    PanelButton* bNewGNameOk = nullptr;
    PanelButton* bNewGNameCancel = nullptr;
    QTimer* tDevSearch = nullptr;
    QTimer* tHL = nullptr;

    // Pop-up menus of the device list.
    QMenu* pumUpd = nullptr;
    QAction* mDevUpd = nullptr;
    QMenu* pumDevActions = nullptr;
    QAction* mDevDetect = nullptr;
    QAction* mDevRename = nullptr;
    QAction* mDevChangeAddr = nullptr;
    QAction* mDevAddToGroup = nullptr;
    QAction* mDevDelete = nullptr;
    QAction* mDevResetName = nullptr;
    QAction* mDevResetAllNames = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    // The four "Обновить" / "Идет поиск..." / progress sets; the other tabs' sets are found by
    // name in the main window once it exists.
    struct SearchSet {
        QWidget* button;
        QWidget* label;
        QProgressBar* bar;
    };
    QList<SearchSet> searchSets() const;
    void showSearchProgress(int done);
    void finishSearch();
    template <class T>
    T* findInWindow(const char* name) const;

    model::DeviceSearch search_;
    bool fillingGroups_ = false;
};

}  // namespace dalicfg::ui
