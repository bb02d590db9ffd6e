/*
 * Builds the statistics window of a capture and keeps its summary, plot and table on one shared
 * CaptureStats. Notifications only mark the data stale; a one-second timer then calls refresh,
 * which updates the statistics from the capture and passes them to the widgets. A change of range
 * and an export call refresh directly, without waiting for the timer. The plot keeps a pointer to
 * the same statistics and reads them when it paints.
 */
#include "mirovel/FormStats.h"

#include "platform/Prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace dalicfg::mirovel {

// Bus load per second (per cent, filled) and frames per second (line), over the chosen span.
class LoadPlot : public QWidget {
public:
    explicit LoadPlot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("pLoadPlot"));
        setMinimumHeight(170);
    }
    // Keeps the pointer without copying, so the statistics must outlive their use here. The
    // repaint is only queued: paintEvent sees whatever the object holds by then, which may be
    // newer than at this call.
    void setData(const CaptureStats* s, int seconds) {
        stats_ = s;
        seconds_ = seconds;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QFontMetrics fm = fontMetrics();
        // The left margin is measured from the widest scale label, so the labels fit whatever the
        // font.
        const int left = fm.horizontalAdvance(QStringLiteral("100 %")) + 8;
        const QRect area = rect().adjusted(left, fm.height() + 6, -8, -fm.height() - 6);
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        for (int pc = 0; pc <= 100; pc += 25) {
            const int y = area.bottom() - area.height() * pc / 100;
            p.drawLine(area.left(), y, area.right(), y);
            p.setPen(Qt::black);
            p.drawText(QRect(0, y - fm.height() / 2, left - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("%1 %").arg(pc));
            p.setPen(QColor(0xC0, 0xC0, 0xC0));
        }
        p.setPen(Qt::black);
        p.drawText(QRect(area.left(), 0, area.width(), fm.height() + 4), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Загрузка шины, % (заливка); кадров в секунду (линия)"));
        if (!stats_ || stats_->busyPerSecond().empty()) return;
        const auto& busy = stats_->busyPerSecond();
        const auto& frames = stats_->framesPerSecond();
        const std::size_t n = busy.size();
        // Zero seconds selects everything, and a range longer than the data shrinks to what
        // exists: 300 asked of 40 recorded seconds gives a span of 40. The span ends at the newest
        // second.
        const std::size_t span = seconds_ > 0 ? std::min<std::size_t>(n, std::size_t(seconds_)) : n;
        const std::size_t from = n - span;
        // Columns of the plot each cover a whole number of seconds: the highest value of them.
        const int w = std::max(1, area.width());
        // Rounded up so that there are never more columns than pixels. With 3600 seconds on 640
        // pixels, per is 4239 / 640 = 6 and cols is 600.
        const std::size_t per = std::max<std::size_t>(1, (span + std::size_t(w) - 1) / std::size_t(w));
        const std::size_t cols = (span + per - 1) / per;
        // Starts at 1 because the line's height is divided by it; a span without frames would
        // otherwise divide by zero.
        std::uint32_t maxFrames = 1;
        for (std::size_t i = from; i < n; ++i) maxFrames = std::max(maxFrames, frames[i]);
        QPolygonF line;
        for (std::size_t c = 0; c < cols; ++c) {
            std::uint32_t b = 0, f = 0;
            // The last column may cover fewer seconds than the others, hence the limit at n.
            // Taking the maximum keeps a one-second burst visible in a long span.
            for (std::size_t i = from + c * per; i < std::min(n, from + (c + 1) * per); ++i) {
                b = std::max(b, busy[i]);
                f = std::max(f, frames[i]);
            }
            // Edges are computed as fractions from the column number, so each column starts
            // exactly where the one before it ends and rounding leaves no gaps.
            const double x0 = area.left() + double(c) * area.width() / double(cols);
            const double x1 = area.left() + double(c + 1) * area.width() / double(cols);
            // A busy value of 1,000,000 fills the full height, so 250,000 reaches the 25 % grid
            // line. Larger values are capped to stay inside the plot.
            const double h = std::min(1.0, b / 1e6) * area.height();
            p.fillRect(QRectF(x0, area.bottom() - h, std::max(1.0, x1 - x0), h), QColor(0x6F, 0xA8, 0xDC));
            line << QPointF((x0 + x1) / 2, area.bottom() - double(f) / maxFrames * area.height());
        }
        p.setPen(QPen(QColor(0xC6, 0x18, 0x00), 1.5));
        p.drawPolyline(line);
        p.setPen(Qt::black);
        p.drawText(QRect(area.left(), area.bottom() + 3, area.width(), fm.height() + 2), Qt::AlignLeft,
                   QStringLiteral("%1 с назад").arg(span));
        p.drawText(QRect(area.left(), area.bottom() + 3, area.width(), fm.height() + 2), Qt::AlignRight,
                   QStringLiteral("сейчас; пик %1 кадр./с").arg(maxFrames));
    }

private:
    const CaptureStats* stats_ = nullptr;
    int seconds_ = 0;
};

TFormStats::TFormStats(const Capture& capture, QWidget* parent)
    : QWidget(parent, Qt::Window), capture_(capture) {
    setObjectName(QStringLiteral("FormStats"));
    setWindowTitle(QStringLiteral("Статистика шины"));
    lSummary = new QLabel(this);
    lSummary->setObjectName(QStringLiteral("lSummary"));
    cbRange = new QComboBox(this);
    cbRange->setObjectName(QStringLiteral("cbRange"));
    // The item data is the span in seconds that refresh hands to the plot; 0 stands for the whole
    // capture.
    cbRange->addItem(QStringLiteral("Последние 5 минут"), 300);
    cbRange->addItem(QStringLiteral("Последний час"), 3600);
    cbRange->addItem(QStringLiteral("Весь захват"), 0);
    plot_ = new LoadPlot(this);
    // The seven columns must match the header labels below and the cells array in refresh, in
    // number and order.
    gTargets = new QTableWidget(0, 7, this);
    gTargets->setObjectName(QStringLiteral("gTargets"));
    gTargets->setHorizontalHeaderLabels({QStringLiteral("Адрес"), QStringLiteral("Команды"), QStringLiteral("Запросы"),
                                         QStringLiteral("Ответы"), QStringLiteral("Нет ответа"), QStringLiteral("Ошибки"),
                                         QStringLiteral("Последний")});
    gTargets->verticalHeader()->hide();
    gTargets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gTargets->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    gTargets->horizontalHeader()->setStretchLastSection(true);
    gTargets->horizontalHeader()->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("Без адреса")) + 16);
    gTargets->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    bExportCsv = new QPushButton(QStringLiteral("Экспорт в CSV…"), this);
    bExportCsv->setObjectName(QStringLiteral("bExportCsv"));

    auto* top = new QHBoxLayout;
    top->addWidget(lSummary, 1);
    top->addWidget(cbRange);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(bExportCsv);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(plot_);
    v->addWidget(gTargets, 1);
    v->addLayout(bottom);
    resize(720, 560);

    tRefresh = new QTimer(this);
    tRefresh->setInterval(1000);
    connect(tRefresh, &QTimer::timeout, this, [this] {
        // While the window is hidden the flag stays set, so the first tick after it is shown
        // catches up.
        if (dirty_ && isVisible()) refresh();
    });
    tRefresh->start();
    // Connected only after the items were added: the first addItem already changes the current
    // index and would run refresh before the plot and table exist.
    connect(cbRange, &QComboBox::currentIndexChanged, this, &TFormStats::refresh);
    connect(bExportCsv, &QPushButton::clicked, this, &TFormStats::exportCsvAsked);
    refresh();
}

// Just sets a flag, so any number of calls between two ticks costs one refresh.
void TFormStats::noteChanged() { dirty_ = true; }

// Drops the collected figures at once, while the summary and table keep their old text until the
// next refresh.
void TFormStats::noteReset() {
    stats_.clear();
    dirty_ = true;
}

void TFormStats::refresh() {
    dirty_ = false;
    stats_.update(capture_);
    lSummary->setText(stats_.summary());
    plot_->setData(&stats_, cbRange->currentData().toInt());
    int rows = 0;
    // This test must agree with the skip in the loop below, as it sizes the table. If only keys 2
    // and 5 were seen, rows is 2 and they fill rows 0 and 1.
    for (int k = 0; k < CaptureStats::kTargets; ++k) rows += stats_.target(k).lastSeen != 0;
    gTargets->setRowCount(rows);
    int r = 0;
    for (int k = 0; k < CaptureStats::kTargets; ++k) {
        const CaptureStats::Target& t = stats_.target(k);
        if (!t.lastSeen) continue;
        const QString cells[7] = {Capture::targetKeyText(k), QString::number(t.commands), QString::number(t.queries),
                                  QString::number(t.answers), QString::number(t.noAnswers), QString::number(t.errors),
                                  CsvTime(t.lastSeen)};
        for (int c = 0; c < 7; ++c) {
            // Existing items are reused; a new one is made only for an empty cell, and the table
            // then owns it.
            auto* item = gTargets->item(r, c);
            if (!item) gTargets->setItem(r, c, item = new QTableWidgetItem);
            item->setText(cells[c]);
            if (c > 0 && c < 6) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        ++r;
    }
}

// Refreshes first, so the file includes lines that arrived since the last tick, even if the window
// is hidden.
platform::WriteResult TFormStats::exportCsv(const QString& fileName) {
    refresh();
    return platform::WriteFileBy(fileName, [this](QIODevice& f) { return stats_.writeCsv(f); });
}

void TFormStats::exportCsvAsked() {
    QString name = platform::prompts().saveFileName(QStringLiteral("Экспорт статистики в CSV"),
                                                    QStringLiteral("dali_stats"), QStringLiteral("Таблица CSV (*.csv)"),
                                                    QStringLiteral("csv"));
    if (name.isEmpty()) return;
    // The check ignores case: "bus" becomes "bus.csv", while "BUS.CSV" stays as it is.
    if (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) name += QStringLiteral(".csv");
    if (const platform::WriteResult r = exportCsv(name); !r)
        platform::prompts().messageBox(QStringLiteral("Не удалось сохранить файл CSV: ") + r.reason,
                                       QStringLiteral("Ошибка сохранения"), platform::Icon::Error,
                                       platform::Buttons::Ok);
}

}  // namespace dalicfg::mirovel
