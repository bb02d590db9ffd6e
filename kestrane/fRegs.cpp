#include "kestrane/fRegs.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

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
// While reads fail, one attempt per this many ticks (one second).
constexpr int kTicksBetweenFailedReads = 4;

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
    sgRegs->setItemDelegate(new RegisterCellDelegate(greyValues_, sgRegs));
    sgRegs->setGeometry(left, 32, kCols * colW + 2, kRows * 20 + 2);
    for (int k = 0; k < kCols / 2; ++k)
        for (int r = 0; r < kRows; ++r) {
            sgRegs->setItem(r, 2 * k, new QTableWidgetItem(QString::number(16 * k + r)));
            sgRegs->setItem(r, 2 * k + 1, new QTableWidgetItem(QStringLiteral("0")));
        }

    lStale = new QLabel(this);
    lStale->setObjectName(QStringLiteral("lStale"));
    lStale->setGeometry(left, 366, 400, 40);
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

bool TForm17::linked() const
{
    const int state = app_.link.LinkState;
    return state == link::kTcp || state == link::kRtu || state == link::kUsb;
}

bool TForm17::canRead() const
{
    return linked() && !app_.dali.MainDaliFlags.busy;
}

void TForm17::setMark(Mark m)
{
    if (m == mark_)
        return;
    mark_ = m;
    switch (m) {
    case Mark::None: break;
    case Mark::Paused:
        lStale->setText(QStringLiteral("Идет процесс на шине: обновление приостановлено, "
                                       "показаны прежние данные"));
        break;
    case Mark::ReadFailed:
        lStale->setText(QStringLiteral("Ошибка чтения регистров: показаны устаревшие данные. "
                                       "Чтение повторяется"));
        break;
    case Mark::NoLink:
        lStale->setText(QStringLiteral("Нет связи со шлюзом: показаны устаревшие данные"));
        break;
    }
    // A pause is expected and ends by itself; a failure is not.
    const int colour = m == Mark::Paused ? platform::kStatusInfo : platform::kStatusError;
    lStale->setStyleSheet(QStringLiteral("color:%1;").arg(platform::fromTColor(colour).name()));
    lStale->setVisible(m != Mark::None);
    greyValues_ = m != Mark::None;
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
    // Each opening starts from a fresh read; what cannot be read now is shown as not current,
    // and the updates catch up once it can be.
    ticksToNextTry_ = 0;
    const bool fresh = canRead() && app_.link.ReadRegisterImage();
    for (int i = 0; i < 64; ++i) {
        shadow_[i] = app_.link.RegisterImage[i];
        setValueCell(i);
    }
    if (fresh)
        setMark(Mark::None);
    else if (!linked())
        setMark(Mark::NoLink);
    else if (app_.dali.MainDaliFlags.busy)
        setMark(Mark::Paused);
    else
        failedRead();
    tUpd->start();
}

void TForm17::tUpdTimer()
{
    // A tick that reaches a closed viewer (held back during a bus wait) reads nothing.
    if (!isVisible() || !tUpd->isActive())
        return;
    RefreshRegisterGrid();
}

void TForm17::failedRead()
{
    // A gateway that does not answer holds the window for the whole retry cycle of each read,
    // so while reads fail they are tried once a second rather than on every tick.
    ticksToNextTry_ = kTicksBetweenFailedReads;
    setMark(Mark::ReadFailed);
}

void TForm17::RefreshRegisterGrid()
{
    // A bus process may hold the link from its own thread: waiting for it here would freeze
    // the window, so the tick is skipped and the grid shows that it is not current.
    if (app_.dali.MainDaliFlags.busy) {
        if (linked())
            setMark(Mark::Paused);
        else
            setMark(Mark::NoLink);
        return;
    }
    if (!linked()) {
        setMark(Mark::NoLink);
        return;
    }
    if (mark_ == Mark::ReadFailed && --ticksToNextTry_ > 0)
        return;
    if (!app_.link.ReadRegisterImage()) {
        failedRead();
        return;
    }
    ticksToNextTry_ = 0;
    const link::RegisterImageArray& img = app_.link.RegisterImage;
    for (int i = 0; i < 64; ++i) {
        if (img[i] != shadow_[i]) {
            shadow_[i] = img[i];
            setValueCell(i);
        }
    }
    setMark(Mark::None);
}

void TForm17::bOkClick()
{
    tUpd->stop();
    close();
}

}  // namespace dalicfg::ui
