#include "kestrane/fRegs.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

constexpr int kRows = 16;
constexpr int kCols = 8;

// White cells; register numbers in grey, values in maroon (grey while they are stale).
class RegisterCellDelegate : public QStyledItemDelegate {
public:
    RegisterCellDelegate(const bool& stale, QObject* parent)
        : QStyledItemDelegate(parent), stale_(stale) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->fillRect(option.rect, Qt::white);
        const bool value = index.column() % 2 == 1;
        const int color = value ? (stale_ ? tc::clGray : tc::clMaroon) : tc::clGrayText;
        p->setPen(platform::fromTColor(color));
        p->setFont(option.font);
        const QRect text = option.rect.adjusted(value ? 25 : 23, 3, 0, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    }

private:
    const bool& stale_;
};

}  // namespace

TForm17::TForm17(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form17"));
    setWindowTitle(QStringLiteral("  Состояние регистров"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(537, 416);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    const int colW = 64;
    const int left = (537 - kCols * colW - 2) / 2;
    for (int c = 0; c < kCols; ++c) {
        auto* h = new QLabel(c % 2 == 0 ? QStringLiteral("Адрес") : QStringLiteral("Данные"), this);
        h->setGeometry(left + 1 + c * colW, 10, colW, 20);
        h->setAlignment(Qt::AlignCenter);
    }
    sgRegs = new QTableWidget(kRows, kCols, this);
    sgRegs->setObjectName(QStringLiteral("sgRegs"));
    sgRegs->horizontalHeader()->hide();
    sgRegs->verticalHeader()->hide();
    sgRegs->verticalHeader()->setMinimumSectionSize(20);
    sgRegs->horizontalHeader()->setMinimumSectionSize(colW);
    for (int r = 0; r < kRows; ++r)
        sgRegs->setRowHeight(r, 20);
    for (int c = 0; c < kCols; ++c)
        sgRegs->setColumnWidth(c, colW);
    sgRegs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgRegs->setSelectionMode(QAbstractItemView::NoSelection);
    sgRegs->setFocusPolicy(Qt::NoFocus);
    sgRegs->setShowGrid(true);
    sgRegs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgRegs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgRegs->setItemDelegate(new RegisterCellDelegate(stale_, sgRegs));
    sgRegs->setGeometry(left, 32, kCols * colW + 2, kRows * 20 + 2);
    for (int k = 0; k < kCols / 2; ++k)
        for (int r = 0; r < kRows; ++r) {
            sgRegs->setItem(r, 2 * k, new QTableWidgetItem(QString::number(16 * k + r)));
            sgRegs->setItem(r, 2 * k + 1, new QTableWidgetItem(QStringLiteral("0")));
        }

    lStale = new QLabel(this);
    lStale->setObjectName(QStringLiteral("lStale"));
    lStale->setGeometry(left, 366, 400, 40);
    lStale->setStyleSheet(QStringLiteral("color:#C61800;"));
    lStale->setWordWrap(true);
    lStale->hide();

    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(537 - left - 90, 370, 90, 32);
    bOk->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    connect(bOk, &PanelButton::clicked, this, &TForm17::bOkClick);

    tUpd = new QTimer(this);
    tUpd->setObjectName(QStringLiteral("tUpd"));
    tUpd->setInterval(250);
    connect(tUpd, &QTimer::timeout, this, &TForm17::tUpdTimer);
}

bool TForm17::canRead() const
{
    const int state = app_.link.LinkState;
    const bool linked = state == link::kTcp || state == link::kRtu || state == link::kUsb;
    return linked && !app_.dali.MainDaliFlags.busy;
}

void TForm17::setStale(bool on, bool readFailed)
{
    lStale->setText(readFailed ? QStringLiteral("Ошибка чтения регистров: показаны устаревшие данные. "
                                                "Откройте окно заново, чтобы продолжить.")
                               : QStringLiteral("Нет связи со шлюзом: показаны устаревшие данные"));
    if (stale_ == on)
        return;
    stale_ = on;
    lStale->setVisible(on);
    sgRegs->viewport()->update();
}

void TForm17::setValueCell(int reg)
{
    sgRegs->item(reg % kRows, 2 * (reg / kRows) + 1)->setText(QString::number(shadow_[reg]));
}

void TForm17::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TForm17::hideEvent(QHideEvent* e)
{
    tUpd->stop();
    QDialog::hideEvent(e);
}

void TForm17::FormShow()
{
    // Each opening starts from a fresh read; what cannot be read now is shown as stale.
    const bool fresh = canRead() && app_.link.ReadRegisterImage();
    for (int i = 0; i < 64; ++i) {
        shadow_[i] = app_.link.RegisterImage[i];
        setValueCell(i);
    }
    setStale(!fresh, canRead());
    if (fresh || !canRead())
        tUpd->start();
}

void TForm17::tUpdTimer()
{
    RefreshRegisterGrid();
}

void TForm17::RefreshRegisterGrid()
{
    // A bus process may hold the link from its own thread: waiting for it here would freeze
    // the window, so the tick is skipped. With no link there is nothing to read.
    if (app_.dali.MainDaliFlags.busy)
        return;
    if (!canRead()) {
        setStale(true, false);
        return;
    }
    if (!app_.link.ReadRegisterImage()) {
        // A dead line would block the window for the whole retry cycle on every tick.
        tUpd->stop();
        setStale(true, true);
        return;
    }
    const link::RegisterImageArray& img = app_.link.RegisterImage;
    for (int i = 0; i < 64; ++i) {
        if (img[i] != shadow_[i]) {
            shadow_[i] = img[i];
            setValueCell(i);
        }
    }
    setStale(false, false);
}

void TForm17::bOkClick()
{
    tUpd->stop();
    close();
}

}  // namespace dalicfg::ui
