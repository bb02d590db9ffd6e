#pragma once
#include <cstdint>
// The luminaires tab: the luminaire list with its search progress set, the settings of one
// luminaire (general parameters, status and firmware, the device-type features of dimmers,
// converters and LED modules), reading and saving them, locating the luminaire, and the
// luminaire pop-up menu.
#include "kestrane/MainPage.h"
#include "model/LedSettings.h"

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace dalicfg::ui {

namespace ledtab {
class ReadGaps;
}

class ColourPage;
class EmergencyPage;
class LedTypePage;
class PanelButton;

class LedPage : public MainPage {
    Q_OBJECT
public:
    explicit LedPage(AppState& app, QWidget* parent = nullptr);
    ~LedPage() override;

    // List and its buttons.
    QListWidget* lbLEDList = nullptr;
    QLabel* lLEDSearch = nullptr;
    QProgressBar* pbLEDSearch = nullptr;
    PanelButton* bLEDSearch = nullptr;
    PanelButton* bLEDTest = nullptr;
    PanelButton* bLEDLocate = nullptr;
    PanelButton* bLEDRefresh = nullptr;
    PanelButton* bLEDSave = nullptr;
    QLabel* pLEDSImg = nullptr;

    // Settings pages.
    QTabWidget* pcCGSettings = nullptr;
    QWidget* tsCGGeneral = nullptr;
    QWidget* tsCGInfo = nullptr;
    QWidget* tsCGDim = nullptr;
    QWidget* tsCGDC = nullptr;
    QWidget* tsCGLED = nullptr;
    EmergencyPage* tsCGEmergency = nullptr;  // device type 1
    ColourPage* tsCGColour = nullptr;        // device type 8

    // "Общие".
    QSlider* tbMaxLevel = nullptr;
    QSlider* tbMinLevel = nullptr;
    QSlider* tbSysFailureLevel = nullptr;
    QSlider* tbPowerOnLevel = nullptr;
    QLabel* lLEDMax = nullptr;
    QLabel* lLEDMin = nullptr;
    QLabel* lLEDFail = nullptr;
    QLabel* lLEDPOn = nullptr;
    QLabel* lCGPhMin = nullptr;
    QComboBox* cbLEDFadeTime = nullptr;
    QComboBox* cbLEDFadeRate = nullptr;
    QLabel* lCurBr = nullptr;
    QProgressBar* pbCurBr = nullptr;
    QCheckBox* cbG[16] = {};
    QLineEdit* eScene[16] = {};

    // "Инфо".
    QLabel* lCG_dev_type1 = nullptr;
    QLabel* lCG_FWver = nullptr;
    QLabel* lCGStat_stat = nullptr;
    QLabel* lCGStat_lamp_fail = nullptr;
    QLabel* lCGStat_lamp_dap_on = nullptr;
    QLabel* lCGStat_limit_err = nullptr;
    QLabel* lCGStat_fade_run = nullptr;
    QLabel* lCGStat_reset = nullptr;
    QLabel* lCGStat_short_addr = nullptr;
    QLabel* lCGStat_power_fail = nullptr;

    // Device-type pages.
    QRadioButton* rbCGDimCrvLog_dimmer = nullptr;
    QRadioButton* rbCGDimCrvLin_dimmer = nullptr;
    QLabel* lCGDim_rms_cur = nullptr;
    QLabel* lCGDim_load_cur = nullptr;
    QLabel* lCG_dev_type2 = nullptr;
    QRadioButton* rbCGDimCrvLog_dcc = nullptr;
    QRadioButton* rbCGDimCrvLin_dcc = nullptr;
    QRadioButton* rbCG_OR010 = nullptr;
    QRadioButton* rbCG_OR110 = nullptr;
    QRadioButton* rbCGDimCrvLog_led = nullptr;
    QRadioButton* rbCGDimCrvLin_led = nullptr;

    // Wait overlay, calculator offer and timers.
    QFrame* pLEDUpdate = nullptr;
    QProgressBar* pbLEDUpdate = nullptr;
    PanelButton* bBrCalcShow = nullptr;
    QTimer* tLEDUpdate = nullptr;
    QTimer* tLEDSave = nullptr;
    QTimer* tBrCalc = nullptr;

    // The luminaire menu of the list.
    QMenu* pumLEDActions = nullptr;
    QAction* N24 = nullptr;  // "Обновить"
    QAction* N25 = nullptr;  // "Сохранить"
    QAction* N28 = nullptr;  // "Найти светильник"
    QAction* MenuItem1 = nullptr;  // "Скопировать настройки "
    QMenu* mPasteMenu = nullptr;   // "Вставить"
    QAction* mpuPasteLEDSettings = nullptr;
    QAction* N16 = nullptr;
    QAction* N17 = nullptr;
    QAction* N18 = nullptr;
    QAction* N8 = nullptr;         // "Сохранить настройки в файл"
    QMenu* mLoadMenu = nullptr;    // "Загрузить из файла"
    QAction* N12 = nullptr;
    QAction* N20 = nullptr;
    QAction* N21 = nullptr;
    QAction* N22 = nullptr;
    QAction* N14 = nullptr;        // "Установить текущие настройки всем"
    QAction* N13 = nullptr;        // "Установить заводские настройки"
    QTimer* tLEDSaveOther = nullptr;
    QTimer* tResetColorLEDSettings = nullptr;

    // Settings copied from a luminaire, loaded from a file or the factory values.
    model::LEDSettingsBuffer LEDSettingsBuffer;

    // The row last read by a refresh, -1 at start and after the list was rebuilt.
    int LastReadLEDRow = -1;
    // The luminaire whose values the tab holds: every save writes only there. -1 when none
    // (nothing read yet, or the list was rebuilt since).
    int ReadLEDAddress() const { return readAddr_; }

    // Handlers.
    void lbLEDListClick();
    void lbLEDListKeyPress();  // "+" opens the device diagnostics window
    void bLEDRefreshClick();
    void tLEDUpdateTimer();
    void bLEDSaveClick();
    void tLEDSaveTimer();
    void bLEDLocateClick();
    void bLEDSearchClick();
    void pbCurBrMouseUp();
    void tbMinLevelChange();
    void tbMaxLevelChange();
    void tbSysFailureLevelChange();
    void tbPowerOnLevelChange();
    void eSceneChange(int n);
    void eSceneClick(int n);
    void ShowBrCalcOffer(bool fromSlider);
    void tBrCalcTimer();
    void bBrCalcShowClick();

    void ReadLEDSettings();
    void SaveLEDSettings();

    // Settings copy, settings files and applying to all luminaires.
    void lbLEDListContextPopup();
    bool CopyLEDSettings();
    void PasteLEDSettings();
    void PasteLEDLevels();
    void PasteLEDGroups();
    void PasteLEDScenes();
    void LoadFactoryLEDSettings();
    void SaveLEDSettingsFile();
    bool LoadLEDSettingsFile();
    void N14Click();
    void tLEDSaveOtherTimer();
    void ApplyLEDSettingsToAll();
    void tResetColorLEDSettingsTimer();

    // The luminaire test window: opening it, and reading the luminaire again once it closes.
    void bLEDTestClick();
    void TestWindowClosed();
    void ReadLEDTypeFeatures();
    // The radio buttons of the feature pages: device type, command and the DTR0 value sent
    // before it (-1 for none).
    void SelectTypeFeature(int type, int cmd, int dtr0);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The parameters that can be written back, each remembered as "got no answer when read"
    // and "changed by the user since".
    enum Field {
        FadeTime = model::LEDFadeTime, FadeRate = model::LEDFadeRate, MaxLevel = model::LEDMaxLevel,
        MinLevel = model::LEDMinLevel, SysFailureLevel = model::LEDSysFailureLevel,
        PowerOnLevel = model::LEDPowerOnLevel, Group0 = model::LEDGroup0,
        Scene0 = model::LEDScene0, FieldCount = model::LEDFieldCount
    };

    // The tab's parts, built in this order. The settings tabs hold the general parameters
    // (LedPageGeneral.cpp) and the device-type pages; the actions menu and its tools are in
    // LedPageSettings.cpp.
    void buildList();
    void buildSettingsTabs();
    void buildGeneral();
    void buildInfo();
    void buildTypePages();
    void buildButtons();
    void buildOverlay();
    void buildCalculatorOffer();
    void buildTimers();
    void buildActionsMenu();
    void connectActionsMenu();
    void showSettings();
    void hideSettings();
    void showOverlay();
    void hideOverlay();
    // Shows the settings, the status and the wait overlay, as a read or a save begins.
    void beginOverlay(const QString& status);
    // The body of the read and save timers: waits for the bus, then runs work.
    void runWhenBusFree(QTimer* timer, void (LedPage::*work)());
    int selectedRow() const;
    // Reads one luminaire into the tab; returns the values the gear was silent on and those not
    // known (shown as unknown, never as values). silent, when given, is set when nothing
    // answered; the tab is then left as it was.
    ledtab::ReadGaps readInto(int addr, int devType, bool* silent = nullptr);
    // Shows a field as not known: no value, the pink of a value not in the gear.
    void showUnknown(int field);
    void paintUnknownFields();
    // The widgets that show a field of the settings.
    QList<QWidget*> fieldWidgets(int field) const;
    // After a save that did not get through: keeps the user's values, marks what was not
    // written, and says on the status line what was and what was not (or `message` instead).
    void keepAfterInterruptedSave(const model::LEDFieldMask& write,
                                  const model::LEDFieldMask& written, const QString& why,
                                  const QString& message = QString());
    void setLevelLabel(QLabel* l, int v);
    void markEdited(int field);
    void listRebuilt();
    void forgetReadLuminaire();
    // The page of a device type, nullptr for a type without one.
    LedTypePage* typePage(int devType) const;
    // Hides and clears every device-type page, then shows the one of devType when show is set.
    void showTypePageOf(int devType, bool show);
    bool typePageMayUseBus() const;
    // The fields a save may write: all but those that got no answer and were not changed since.
    model::LEDFieldMask writableFields() const;
    // The tab as a settings record; false (after the message) when a scene edit holds no level.
    bool tabSettings(model::LEDSettings& out);
    // Names of the fields not in the mask, for the status line.
    static QStringList fieldNames(const model::LEDFieldMask& mask);
    void pasteParts(bool levels, bool groups, bool scenes);
    void scheduleRead(int row);
    // CopyLEDSettings without the need of a selected row: the tab of the luminaire read.
    bool copyTab();
    bool busBusy() const;

    int readAddr_ = -1;
    // The DALI layer's change count when the shown luminaire was read (or last changed by the
    // tab itself): any other bus work since may have changed the luminaire.
    std::uint64_t readChanges_ = 0;
    QTimer* staleCheck_ = nullptr;
    bool readIsCurrent() const;
    // Forgets a luminaire that other bus work may have changed, so the next click reads it.
    void forgetIfChanged();
    int readType_ = -1;
    int pendingAddr_ = -1;   // the luminaire a scheduled refresh will read
    int pendingType_ = -1;
    QStringList readRows_;   // the list as it was when the tab was read
    bool loading_ = false;
    QTimer* listCheck_ = nullptr;
    std::array<bool, FieldCount> unanswered_{};  // silent or not known when read
    std::array<bool, FieldCount> unknown_{};     // not known: the exchange failed on the way
    std::array<bool, FieldCount> edited_{};
    QList<QWidget*> painted_;
    std::vector<std::unique_ptr<LedTypePage>> typePages_;  // coloured by a paste until tResetColorLEDSettings
};

}  // namespace dalicfg::ui
