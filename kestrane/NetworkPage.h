#pragma once
#include <QPointer>
// The network constructor tab ("Конструктор сети"): the device list with its search progress
// set, the network counters, the group panel and the device pop-up menus.
#include "kestrane/MainPage.h"
#include "model/DeviceSearch.h"
#include "model/NetworkCompilation.h"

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
class TForm20;

class NetworkPage : public MainPage {
    Q_OBJECT
public:
    explicit NetworkPage(AppState& app, QWidget* parent = nullptr);

    // Starts a device search (the "Обновить" buttons, "Обновить список", the end of a
    // compilation, a short-address change). Nothing happens without a link or editor.
    void bDevSearchClick();
    // The search started from another tab's button: once done, that tab is shown again.
    void SearchFrom(QWidget* tab);
    // One address per tick.
    void tDevSearchTimer();
    // Rebuilds the group table, every device list, the group panel, the counters and the
    // visibility of the sensor and luminaire tabs from the network model.
    void RefreshNetworkViews();
    // Paints the rows of emergency gear with a failure or a waiting test (every device list),
    // from the network model's marks; the lists themselves stay as they are.
    void ApplyEmergencyMarks();
    // The item data role holding a row's short address.
    static constexpr int kRowAddressRole = Qt::UserRole + 40;
    // Empties the network tables and refreshes the views (editor mode start).
    void ClearNetwork();
    void cbDLGNumChange(int index);
    // The pop-up menu of the device list: the refresh menu when no row is selected, else the
    // device menu. pos is in lbDevList's coordinates; the menu opens at the mouse cursor.
    void lbDevListContextPopup(const QPoint& pos);

    model::DeviceSearch& deviceSearch() { return search_; }
    const model::DeviceSearch& deviceSearch() const { return search_; }

    // --- Network compilation ---
    // Show the compilation manager (not modal).
    void bNetCompManagerClick();
    // Ask, write the start code and start the poll; refused without a gateway link and while a
    // compilation or another bus process runs.
    void StartFullCompilation();
    void StartExtension();
    // The 500 ms poll of registers 30 and 31.
    void tNetCompTimer();
    void tNetCompColorTimer();
    void tCompTotalTimer();
    // Asks and writes the stop code.
    void pDevCntClick();
    bool compilationRunning() const { return compilation_.running(); }
    model::NetworkCompilation& compilation() { return compilation_; }

    // --- Groups, names and addresses ---
    // The device in the selected row of lbDevList / lbDLGDevs, or -1 without a selection.
    int selectedDevice() const;
    int selectedGroupDevice() const;
    // Sends a group command to the device, reads its groups back and refreshes the views.
    void GroupCommand(int addr, int command);
    void bAddToGroupClick();
    void bRemoveFromGroupClick();
    void bChangeGNameClick();
    void bNewGNameOkClick();
    void bNewGNameCancelClick();
    void tHLTimer();
    void mDevRenameClick();
    void mDevResetNameClick();
    void mDevResetAllNamesClick();
    void mDevChangeAddrClick();
    void mDevDeleteClick();
    void mDevDetectClick();
    // "Заменить устройство…": the replacement dialog for the working backup's network.
    void mDevReplaceClick();
    TForm20* replaceForm() const { return replaceForm_; }
    // Drag and drop between the device list and the group list: the start marks the source,
    // a drop acts only on a row of the other list and never inserts rows by itself.
    void lbDevListStartDrag();
    void lbDLGDevsStartDrag();
    void lbDLGDevsDragDrop();
    void lbDevListDragDrop();

    QTimer* tNetComp = nullptr;
    QTimer* tNetCompColor = nullptr;
    QTimer* tCompTotal = nullptr;
    int ElapsedSeconds = 0;
    bool PulseDown = true;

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
    QAction* mDevReplace = nullptr;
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
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The window's sections, built in this order; each named after its title.
    void buildAvailableDevices();
    void buildNetworkComposition();
    void buildDeviceManagement();
    void buildCompilationPanel();
    void buildTimers();
    void buildMenus();
    void connectSearch();
    // Neither a compilation nor another bus process runs, and the user confirmed question.
    bool mayStartCompilation(const QString& question);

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

    // The widget part shared by the two starts and the ends of a compilation.
    void showCompilationRunning(bool full);
    void compilationEnding(bool namesFromTypes);
    void endCompilationWithFailure();
    // Applies the result of a rename or reset to the tables (and the backup in editor mode).
    void setDeviceName(int addr, const QString& name);
    void backupWriteFailed();
    bool editor() const;

    model::DeviceSearch search_;
    model::NetworkCompilation compilation_;
    bool fillingGroups_ = false;
    TForm20* replaceForm_ = nullptr;
    enum class DragSource { None, DeviceList, GroupList } dragSource_ = DragSource::None;
    QPointer<QWidget> returnTab_;
};

}  // namespace dalicfg::ui
