#include "kestrane/KorvisPage.h"

#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

KorvisPage::KorvisPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcKV"), parent)
{
    lbSensorList = new QListWidget(this);
    lbSensorList->setObjectName(QStringLiteral("lbSensorList"));
    lbSensorList->setGeometry(12, 12, 260, 430);
    gate(lbSensorList);
    lSnsSearch = new QLabel(QStringLiteral("Идет поиск..."), this);
    lSnsSearch->setObjectName(QStringLiteral("lSnsSearch"));
    lSnsSearch->setGeometry(12, 448, 100, 18);
    lSnsSearch->hide();
    pbSearchSns = new QProgressBar(this);
    pbSearchSns->setObjectName(QStringLiteral("pbSearchSns"));
    pbSearchSns->setGeometry(112, 450, 160, 14);
    pbSearchSns->setRange(0, 63);
    pbSearchSns->setTextVisible(false);
    pbSearchSns->hide();
    bSnsSearch = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bSnsSearch"));
    bSnsSearch->setGeometry(12, 472, 125, 28);
    hint(bSnsSearch, QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    gate(bSnsSearch);
    bSnsSetupMode = new PanelButton(QStringLiteral("Режим настройки: выкл"), this,
                                    QStringLiteral("bSnsSetupMode"));
    bSnsSetupMode->setGeometry(145, 472, 127, 28);
    hint(bSnsSetupMode, QStringLiteral("В режиме настройки все датчики деактивируются"));
    gate(bSnsSetupMode);

    gbSnsAbout = new QGroupBox(QStringLiteral("ДАТЧИК"), this);
    gbSnsAbout->setObjectName(QStringLiteral("gbSnsAbout"));
    gbSnsAbout->setGeometry(285, 12, 545, 120);
    gate(gbSnsAbout);
    bLocate = new PanelButton(QStringLiteral("Найти"), gbSnsAbout, QStringLiteral("bLocate"));
    bLocate->setGeometry(10, 80, 100, 26);
    hint(bLocate, QString());
    bSnsUpd = new PanelButton(QStringLiteral("Обновить"), gbSnsAbout, QStringLiteral("bSnsUpd"));
    bSnsUpd->setGeometry(120, 80, 100, 26);
    hint(bSnsUpd, QString());
    bSetGroup = new PanelButton(QStringLiteral("Установить"), gbSnsAbout, QStringLiteral("bSetGroup"));
    bSetGroup->setGeometry(230, 80, 100, 26);
    hint(bSetGroup, QString());

    gbPIR = new QGroupBox(QStringLiteral("НАСТРОЙКИ ДАТЧИКА ДВИЖЕНИЯ"), this);
    gbPIR->setObjectName(QStringLiteral("gbPIR"));
    gbPIR->setGeometry(285, 140, 265, 360);
    gbPIR->hide();
    gate(gbPIR);
    ePIRThr = new QLineEdit(gbPIR);
    ePIRThr->setObjectName(QStringLiteral("ePIRThr"));
    ePIRThr->setGeometry(10, 30, 80, 22);
    hint(ePIRThr, QString());
    bPIRTune = new PanelButton(QStringLiteral("Установить"), gbPIR, QStringLiteral("bPIRTune"));
    bPIRTune->setGeometry(100, 28, 100, 26);
    hint(bPIRTune, QString());
    cbPIRLightOn = new QCheckBox(gbPIR);
    cbPIRLightOn->setObjectName(QStringLiteral("cbPIRLightOn"));
    cbPIRLightOn->setGeometry(10, 64, 240, 20);
    hint(cbPIRLightOn, QString());

    gbLight = new QGroupBox(QStringLiteral("НАСТРОЙКИ ДАТЧИКА ОСВЕЩЕННОСТИ"), this);
    gbLight->setObjectName(QStringLiteral("gbLight"));
    gbLight->setGeometry(560, 140, 270, 360);
    gbLight->hide();
    gate(gbLight);
    cbCorrRate = new QComboBox(gbLight);
    cbCorrRate->setObjectName(QStringLiteral("cbCorrRate"));
    cbCorrRate->setGeometry(10, 30, 140, 24);
    hint(cbCorrRate, QStringLiteral("Как часто датчик посылает команды подстройки яркости"));
    bCorrRate = new PanelButton(QStringLiteral("Установить"), gbLight, QStringLiteral("bCorrRate"));
    bCorrRate->setGeometry(160, 28, 100, 26);
    hint(bCorrRate, QString());
    bLxCal = new PanelButton(QStringLiteral("Калибровка "), gbLight, QStringLiteral("bLxCal"));
    bLxCal->setGeometry(10, 70, 120, 26);
    hint(bLxCal, QStringLiteral("Калибровка датчика на минимальной и максимальной яркости"));

    for (PanelButton* b : {bSnsSearch, bSnsSetupMode, bLocate, bSnsUpd, bSetGroup, bPIRTune,
                           bCorrRate, bLxCal})
        b->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
}

}  // namespace dalicfg::ui
