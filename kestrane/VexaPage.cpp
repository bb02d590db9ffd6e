/*
 * Gathers DALI short addresses, groups and broadcast into sel_ and writes them out as a profile
 * for the connected gateway. Destinations come from the check boxes, through the Add button, or
 * from rows of the device list, through the same button or by dragging. The handlers change sel_
 * first and then have RefreshProfileList rebuild lbDVAddrs from it, so that list is a view and a
 * change made to it alone would be lost. Creating a profile needs a fresh register read from the
 * gateway before the code is built and saved.
 */
#include "kestrane/VexaPage.h"

#include "kestrane/AppState.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/fMainForm.h"
#include "model/ProfileJson.h"
#include "platform/Colors.h"
#include "platform/DataFolder.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QCursor>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

const QString kCreateCaption = QStringLiteral("Ошибка создания профиля");

PanelButton* button(const QString& text, QWidget* parent, const QString& name, QRect r)
{
    auto* b = new PanelButton(text, parent, name);
    b->setGeometry(r);
    b->setColors(tc::clMaroon, tc::clGray, tc::clSilver, tc::clMaroon);
    return b;
}

}  // namespace

// Needs no destructor: the widgets have Qt parents that delete them. The two tab pages start
// without a parent and get one from addTab.
VexaPage::VexaPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcDALIVexa"), parent)
{
    auto* title = new QLabel(QStringLiteral("Управление профилями DALI VEXA"), this);
    title->setGeometry(12, 8, 400, 22);
    title->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    auto* listTitle = new QLabel(QStringLiteral("УСТРОЙСТВА ПРОФИЛЯ"), this);
    listTitle->setGeometry(12, 36, 260, 18);
    lbDVAddrs = new QListWidget(this);
    lbDVAddrs->setObjectName(QStringLiteral("lbDVAddrs"));
    lbDVAddrs->setGeometry(12, 56, 260, 388);
    lbDVAddrs->setAcceptDrops(true);
    lbDVAddrs->viewport()->setAcceptDrops(true);
    // An item view receives mouse and drag events on its viewport, so the filter has to sit there.
    // It answers the drag itself and keeps the list from inserting the row on its own.
    lbDVAddrs->viewport()->installEventFilter(this);
    bDVDel = button(QStringLiteral("Удалить"), this, QStringLiteral("bDVDel"), {12, 452, 126, 28});
    bDVReset = button(QStringLiteral("Сброс"), this, QStringLiteral("bDVReset"), {146, 452, 126, 28});
    bDVProfCreate =
        button(QStringLiteral("Создать"), this, QStringLiteral("bDVProfCreate"), {12, 488, 260, 28});

    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setGeometry(290, 36, 540, 408);
    tsDVAddressing = new QWidget;
    tsDVAddressing->setObjectName(QStringLiteral("tsDVAddressing"));
    tsDVDevices = new QWidget;
    tsDVDevices->setObjectName(QStringLiteral("tsDVDevices"));
    PageControl2->addTab(tsDVAddressing, QStringLiteral("Адресация DALI"));
    PageControl2->addTab(tsDVDevices, QStringLiteral("Доступные устройства"));

    auto* gbAddr = new QGroupBox(QStringLiteral("Короткие адреса"), tsDVAddressing);
    gbAddr->setGeometry(6, 4, 522, 212);
    for (int a = 0; a < 64; ++a) {
        auto* cb = new QCheckBox(QString::number(a), gbAddr);
        cb->setObjectName(QStringLiteral("cbA%1").arg(a));
        // Eight boxes to a row: address 13 is in column 5 of row 1, at x = 12 + 5 * 63 = 327 and y
        // = 22 + 23 = 45. Group boxes use the same grid.
        cb->setGeometry(12 + (a % 8) * 63, 22 + (a / 8) * 23, 58, 20);
        cbA[a] = cb;
    }
    auto* gbGroups = new QGroupBox(QStringLiteral("Группы утройств"), tsDVAddressing);
    gbGroups->setGeometry(6, 222, 522, 74);
    for (int g = 0; g < 16; ++g) {
        auto* cb = new QCheckBox(QString::number(g), gbGroups);
        cb->setObjectName(QStringLiteral("cbDVG%1").arg(g));
        cb->setGeometry(12 + (g % 8) * 63, 22 + (g / 8) * 23, 58, 20);
        cbDVG[g] = cb;
    }
    auto* gbBcast = new QGroupBox(QStringLiteral("Широковещательные посылки"), tsDVAddressing);
    gbBcast->setGeometry(6, 302, 522, 50);
    cbDVBcast = new QCheckBox(QStringLiteral("Все устройства"), gbBcast);
    cbDVBcast->setObjectName(QStringLiteral("cbDVBcast"));
    cbDVBcast->setGeometry(12, 22, 200, 20);

    lbDVDevs = new QListWidget(tsDVDevices);
    lbDVDevs->setObjectName(QStringLiteral("lbDVDevs"));
    lbDVDevs->setGeometry(6, 6, 522, 330);
    lbDVDevs->setDragEnabled(true);
    lbDVDevs->setDragDropMode(QAbstractItemView::DragOnly);
    // Both the viewport and the list are filtered: mouse presses arrive at the first, key presses
    // at the second.
    lbDVDevs->viewport()->installEventFilter(this);
    // The list's pop-up menu and "+" key are those of the sensor list.
    lbDVDevs->installEventFilter(this);
    lbDVDevs->setContextMenuPolicy(Qt::CustomContextMenu);
    // Form1 is looked up at each request, and without it no menu opens.
    connect(lbDVDevs, &QWidget::customContextMenuRequested, this, [this] {
        if (app_.forms.Form1)
            app_.forms.Form1->korvisPage()->pumUpd->popup(QCursor::pos());
    });
    lDVSearch = new QLabel(QStringLiteral("Идет поиск..."), tsDVDevices);
    lDVSearch->setObjectName(QStringLiteral("lDVSearch"));
    lDVSearch->setGeometry(6, 346, 100, 18);
    lDVSearch->hide();
    pbDVSearch = new QProgressBar(tsDVDevices);
    pbDVSearch->setObjectName(QStringLiteral("pbDVSearch"));
    pbDVSearch->setGeometry(110, 348, 418, 14);
    pbDVSearch->setRange(0, 63);
    pbDVSearch->setTextVisible(false);
    pbDVSearch->hide();
    // Takes the same strip as the search label and bar. They start hidden, and the button, created
    // later, lies above them, so it has to be hidden while they are to be seen.
    bDVSearch = new PanelButton(QStringLiteral("Обновить"), tsDVDevices, QStringLiteral("bDVSearch"));
    bDVSearch->setGeometry(6, 342, 522, 28);
    bDVSearch->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    gate(bDVSearch);

    bDVAdd = button(QStringLiteral("Добавить"), this, QStringLiteral("bDVAdd"), {290, 452, 264, 28});
    bDVClear = button(QStringLiteral("Очистить"), this, QStringLiteral("bDVClear"), {566, 452, 264, 28});

    connect(bDVAdd, &PanelButton::clicked, this, &VexaPage::bDVAddClick);
    connect(bDVDel, &PanelButton::clicked, this, &VexaPage::bDVDelClick);
    connect(bDVReset, &PanelButton::clicked, this, &VexaPage::bDVResetClick);
    connect(bDVClear, &PanelButton::clicked, this, &VexaPage::bDVClearClick);
    connect(bDVProfCreate, &PanelButton::clicked, this, &VexaPage::bDVProfCreateClick);
    RefreshProfileList();
}

// sel_ can be changed from outside through selection(), so the rows are rebuilt whenever the tab
// appears.
void VexaPage::showEvent(QShowEvent* e)
{
    MainPage::showEvent(e);
    pcDALIVexaShow();
}

// Serves three objects: the device list for its key, that list's viewport for the start of a drag,
// and the profile list's viewport for its end. Returning true ends an event here; a mouse press is
// passed on, because the list still has to select the row and start the drag.
bool VexaPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lbDVDevs && e->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Plus) {
        // Diagnostics of the selected row's device.
        const QListWidgetItem* row = lbDVDevs->currentItem();
        // -1 stands for no selected row. The test for 0 to 63 stops it, along with any other value
        // that is not a short address.
        const int addr = row && row->isSelected() ? model::VexaAddressFromRow(row->text()) : -1;
        if (TfDevDia* dia = app_.forms.fDevDia; dia && addr >= 0 && addr < 64) {
            dia->show();
            dia->raise();
            dia->Diagnose(addr);
        }
        return true;
    }
    if (watched == lbDVDevs->viewport() && e->type() == QEvent::MouseButtonPress) {
        // A drag can start only from a selected row.
        auto* me = static_cast<QMouseEvent*>(e);
        // Set anew by each press in the device list: true over a row, false over the empty area.
        // The profile list accepts a drag only while it is true.
        sel_.VexaDragFromList = lbDVDevs->itemAt(me->position().toPoint()) != nullptr;
    } else if (watched == lbDVAddrs->viewport()) {
        // Enter and move events both need an answer, and both derive from QDropEvent, so one cast
        // serves. Returning true keeps the list's own handling from altering that answer.
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* de = static_cast<QDropEvent*>(e);
            if (sel_.VexaDragFromList)
                de->acceptProposedAction();
            else
                de->ignore();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            static_cast<QDropEvent*>(e)->acceptProposedAction();
            lbDVAddrsDragDrop();
            return true;
        }
    }
    return MainPage::eventFilter(watched, e);
}

// The open tab decides the source. Check boxes replace the address and group masks, so a box
// cleared since the last press drops out; a device row is added to what is there.
void VexaPage::bDVAddClick()
{
    if (PageControl2->currentWidget() == tsDVAddressing) {
        sel_.VexaAddrMask = 0;
        // The 1 has to be 64 bits wide, since addresses go up to 63 and shifting a plain int that
        // far is undefined.
        for (int a = 0; a < 64; ++a)
            if (cbA[a]->isChecked())
                sel_.VexaAddrMask |= std::uint64_t{1} << a;
        sel_.VexaGroupMask = 0;
        for (int g = 0; g < 16; ++g)
            if (cbDVG[g]->isChecked())
                sel_.VexaGroupMask |= static_cast<std::uint16_t>(1u << g);
        sel_.VexaBroadcast = cbDVBcast->isChecked();
        // Addresses held in VexaAddedMask survive the rebuild from the boxes. With boxes 0 and 5
        // ticked the mask is 0x21; with bit 7 in VexaAddedMask it becomes 0xA1.
        sel_.VexaAddrMask |= sel_.VexaAddedMask;
    } else if (QListWidgetItem* row = lbDVDevs->currentItem(); row && row->isSelected()) {
        model::VexaAddFromRow(sel_, row->text());
    }
    RefreshProfileList();
}

// The drop event is not asked what it carries: the row is the device list's current one, made so
// by the press that began the drag. The flag is cleared in either case, so the next drag needs a
// new press.
void VexaPage::lbDVAddrsDragDrop()
{
    if (sel_.VexaDragFromList) {
        if (QListWidgetItem* row = lbDVDevs->currentItem())
            model::VexaAddFromRow(sel_, row->text());
        RefreshProfileList();
    }
    sel_.VexaDragFromList = false;
}

// The row's text is the key for the deletion. Rebuilding the list leaves no row selected, so a
// second press does nothing until another is picked.
void VexaPage::bDVDelClick()
{
    if (QListWidgetItem* row = lbDVAddrs->currentItem(); row && row->isSelected()) {
        model::VexaDeleteRow(sel_, row->text());
        RefreshProfileList();
    }
}

// VexaAddedMask has to be cleared too, or the next Add would bring its addresses back. The check
// boxes keep their ticks, so Add on the addressing tab restores the ticked ones.
void VexaPage::bDVResetClick()
{
    sel_.VexaAddrMask = 0;
    sel_.VexaAddedMask = 0;
    sel_.VexaGroupMask = 0;
    RefreshProfileList();
}

// Unticks the boxes only; sel_ and the profile list stay as they are until Add is pressed.
void VexaPage::bDVClearClick()
{
    for (QCheckBox* cb : cbA)
        cb->setChecked(false);
    for (QCheckBox* cb : cbDVG)
        cb->setChecked(false);
    cbDVBcast->setChecked(false);
}

void VexaPage::RefreshProfileList()
{
    // Without this the new rows would be appended to the old ones. It also drops the current row.
    lbDVAddrs->clear();
    lbDVAddrs->addItems(model::VexaProfileRows(sel_));
}

void VexaPage::bDVProfCreateClick()
{
    platform::Prompts& prompts = platform::prompts();
    if (sel_.empty()) {
        prompts.messageBox(
            QStringLiteral("Невозможно создать профиль DALI VEXA без устройств.\n\rВыберите устройства"),
            kCreateCaption, platform::Icon::Warning, platform::Buttons::Ok);
        return;
    }
    // The line carries the gateway's address and port: without a fresh read of a connected
    // gateway they would be stale or zero.
    const int state = app_.link.LinkState;
    // Only TCP and RTU links count here; a USB link is refused.
    const bool gateway = (state == link::kTcp || state == link::kRtu)
                         && link::isGateway(app_.link.DeviceTypeCode);
    // The order matters: the registers are read only once the link is known to be a gateway, and
    // RegisterImage is used below only after that read succeeded.
    if (!gateway || !app_.link.ReadRegisterImage()) {
        prompts.messageBox(
            QStringLiteral("Не удалось считать адрес и порт шлюза.\n\rПрофиль DALI VEXA не создан"),
            kCreateCaption, platform::Icon::Error, platform::Buttons::Ok);
        return;
    }
    // The result can be ignored, because SaveVexaFile reports a failed write itself and a
    // cancelled dialog needs no message.
    SaveVexaFile(model::BuildVexaCode(app_.link.RegisterImage, sel_));
}

int VexaPage::SaveVexaFile(const QByteArray& code)
{
    platform::Prompts& prompts = platform::prompts();
    // The suggested name is joined straight to the folder path, which therefore has to end with a
    // separator.
    QString path = prompts.saveFileName(QStringLiteral("Сохранить профиль сети DALI"),
                                        platform::dataFolderPath()
                                            + QStringLiteral("dali_vexa_profile"),
                                        QStringLiteral("Профиль DALI VEXA (*.dv)"),
                                        QStringLiteral("dv"));
    if (path.isEmpty())
        return 255;
    // The dialog may return a name without the ending: "net" becomes "net.dv". The comparison is
    // case-sensitive, so "net.DV" becomes "net.DV.dv".
    if (!path.endsWith(QStringLiteral(".dv")))
        path += QStringLiteral(".dv");
    QString why;
    if (!model::profile::WriteWhole(path, code + "\r\n", &why)) {
        prompts.messageBox(QStringLiteral("Не удалось записать профиль DALI VEXA в файл\n\r") + path
                               + QStringLiteral("\n\r") + why,
                           kCreateCaption, platform::Icon::Error, platform::Buttons::Ok);
        return 0;
    }
    return 1;
}

}  // namespace dalicfg::ui
