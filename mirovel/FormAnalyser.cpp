/*
 * Shows a capture as a filtered grid, with a row count, CSV export and a statistics window. Both
 * constructors end in build(), which creates the widgets and connects them. After that, changes in
 * the filter bar reach the model through applyFilter, and changes in the capture reach it through
 * the note methods, which the capture's owner must call. Grid, export and statistics all work from
 * the one capture_ reference, so it has to stay valid as long as the window lives.
 */
#include "mirovel/FormAnalyser.h"

#include "mirovel/FlatGrid.h"
#include "mirovel/FormStats.h"
#include "mirovel/FrameModel.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace dalicfg::mirovel {

// owned_ stays null here: the caller keeps the capture and must let it outlive the window.
TFormAnalyser::TFormAnalyser(const Capture& live, QWidget* parent)
    : QWidget(parent, Qt::Window), capture_(live) {
    setWindowTitle(QStringLiteral("Анализ шины"));
    build();
}

// owned_ is declared before capture_, so it is already filled when the reference is bound to
// *owned_; swapping the two members would break this. loaded must not be null. Closing the window
// deletes it and the capture with it.
TFormAnalyser::TFormAnalyser(std::unique_ptr<Capture> loaded, const QString& fileName, QWidget* parent)
    : QWidget(parent, Qt::Window), owned_(std::move(loaded)), capture_(*owned_) {
    setWindowTitle(QStringLiteral("Анализ шины — ") + QFileInfo(fileName).fileName());
    setAttribute(Qt::WA_DeleteOnClose);
    build();
}

// Members are destroyed before QWidget deletes the child objects, so a loaded capture is already
// gone by then; destructors of children must not read it.
TFormAnalyser::~TFormAnalyser() = default;

void TFormAnalyser::build() {
    setObjectName(QStringLiteral("FormAnalyser"));
    model_ = new FrameModel(capture_, this);

    cbTarget = new QComboBox(this);
    cbTarget->setObjectName(QStringLiteral("cbTarget"));
    cbTarget->addItem(QStringLiteral("Все адреса"), -1);
    // Stops before kTargetReserved (83), so keys 0 to 82 are offered. The key travels as item
    // data, and -1 stands for any target, as in FrameFilter.
    for (int k = 0; k < Capture::kTargetReserved; ++k) cbTarget->addItem(Capture::targetKeyText(k), k);
    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    cbKind->addItem(QStringLiteral("Все виды"), -1);
    for (dali::FrameKind k : {dali::FrameKind::Query, dali::FrameKind::Command, dali::FrameKind::Configuration,
                              dali::FrameKind::Commissioning, dali::FrameKind::Error})
        cbKind->addItem(dali::FrameKindText(k), int(k));
    cbProblems = new QCheckBox(QStringLiteral("Только ошибки и без ответа"), this);
    cbProblems->setObjectName(QStringLiteral("cbProblems"));
    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    eSearch->setPlaceholderText(QStringLiteral("Поиск"));
    eSearch->setClearButtonEnabled(true);
    lCount = new QLabel(this);
    lCount->setObjectName(QStringLiteral("lCount"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Адрес:"), this));
    bar->addWidget(cbTarget);
    bar->addWidget(new QLabel(QStringLiteral("Вид:"), this));
    bar->addWidget(cbKind);
    bar->addWidget(cbProblems);
    bar->addWidget(eSearch, 1);

    gFrames = new FlatGrid(20, this);
    gFrames->setObjectName(QStringLiteral("gFrames"));
    gFrames->setModel(model_);
    gFrames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gFrames->setSelectionBehavior(QAbstractItemView::SelectRows);
    gFrames->horizontalHeader()->setStretchLastSection(true);
    // A column added to FrameModel without a width here would get 0, as missing initialisers are
    // zero.
    const int widths[FrameModel::ColCount] = {95, 70, 85, 260, 110, 200};
    for (int c = 0; c < FrameModel::ColCount; ++c) gFrames->setColumnWidth(c, widths[c]);

    bExportCsv = new QPushButton(QStringLiteral("Экспорт в CSV…"), this);
    bExportCsv->setObjectName(QStringLiteral("bExportCsv"));
    bStats = new QPushButton(QStringLiteral("Статистика"), this);
    bStats->setObjectName(QStringLiteral("bStats"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lCount, 1);
    bottom->addWidget(bStats);
    bottom->addWidget(bExportCsv);

    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(gFrames, 1);
    v->addLayout(bottom);
    resize(900, 560);

    tTyping = new QTimer(this);
    tTyping->setSingleShot(true);
    tTyping->setInterval(200);
    connect(tTyping, &QTimer::timeout, this, &TFormAnalyser::applyFilter);
    // Each keystroke restarts the 200 ms: changes at 0, 150 and 300 ms give one filter run at 500
    // ms.
    connect(eSearch, &QLineEdit::textChanged, tTyping, qOverload<>(&QTimer::start));
    // Connected only after the boxes are filled, because the first addItem already changes the
    // current index and would run the filter on a half-built window.
    connect(cbTarget, &QComboBox::currentIndexChanged, this, &TFormAnalyser::applyFilter);
    connect(cbKind, &QComboBox::currentIndexChanged, this, &TFormAnalyser::applyFilter);
    connect(cbProblems, &QCheckBox::toggled, this, &TFormAnalyser::applyFilter);
    connect(bExportCsv, &QPushButton::clicked, this, &TFormAnalyser::exportCsvAsked);
    connect(bStats, &QPushButton::clicked, this, &TFormAnalyser::showStats);
    connect(model_, &FrameModel::countsChanged, this, &TFormAnalyser::updateCount);
    // The newest rows stay in view while the view is at its end.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Must be read before the insertion, since new rows raise the maximum. With a maximum of
        // 500, a value of 499 still follows and 498 does not.
        const QScrollBar* sb = gFrames->verticalScrollBar();
        followNewest_ = sb->value() >= sb->maximum() - 1;
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followNewest_) gFrames->scrollToBottom();
    });
    updateCount();
    // The capture may already hold rows when the window opens; the call comes after the
    // connections so that countsChanged reaches the label.
    model_->noteAppended();
}

void TFormAnalyser::updateCount() {
    lCount->setText(QStringLiteral("Показано %1 из %2").arg(model_->shownCount()).arg(model_->receivedCount()));
}

void TFormAnalyser::applyFilter() {
    // A box changed while typing is pending already takes the new text along, so the waiting timer
    // would only repeat the same filter.
    tTyping->stop();
    FrameFilter f;
    f.target = cbTarget->currentData().toInt();
    f.kind = cbKind->currentData().toInt();
    f.onlyProblems = cbProblems->isChecked();
    f.text = eSearch->text().trimmed();
    model_->setFilter(f);
}

void TFormAnalyser::noteAppended() {
    model_->noteAppended();
    // stats_ is null until the statistics are first asked for.
    if (stats_) stats_->noteChanged();
}

void TFormAnalyser::noteAnswered(std::size_t row) { model_->noteAnswered(row); }

void TFormAnalyser::noteReset() {
    model_->noteReset();
    if (stats_) stats_->noteReset();
}

platform::WriteResult TFormAnalyser::exportCsv(const QString& fileName) {
    model_->settle();
    return platform::WriteFileBy(fileName, [this](QIODevice& f) {
        QByteArray buf = CsvHeader();
        for (std::size_t r = 0; r < model_->shownCount(); ++r) {
            // r counts shown rows; captureRow turns it into the row's index in the capture, which
            // CsvRow needs.
            buf += CsvRow(capture_, model_->captureRow(int(r)));
            // Rows are gathered to about 1 MiB per write, which bounds the memory a long export
            // takes. A short write ends the export as failed.
            if (buf.size() >= (1 << 20)) {
                if (f.write(buf) != buf.size()) return false;
                buf.clear();
            }
        }
        return f.write(buf) == buf.size();
    });
}

void TFormAnalyser::exportCsvAsked() {
    QString name = platform::prompts().saveFileName(QStringLiteral("Экспорт в CSV"), QStringLiteral("dali_frames"),
                                                    QStringLiteral("Таблица CSV (*.csv)"), QStringLiteral("csv"));
    if (name.isEmpty()) return;
    // "bus" becomes "bus.csv" and "bus.txt" becomes "bus.txt.csv", while "BUS.CSV" stays as it is.
    if (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) name += QStringLiteral(".csv");
    if (const platform::WriteResult r = exportCsv(name); !r)
        platform::prompts().messageBox(QStringLiteral("Не удалось сохранить файл CSV: ") + r.reason,
                                       QStringLiteral("Ошибка сохранения"), platform::Icon::Error,
                                       platform::Buttons::Ok);
}

// Created on first use and then reused, so the window must not delete itself on closing, or stats_
// would dangle.
TFormStats* TFormAnalyser::statsWindow() {
    if (!stats_) stats_ = new TFormStats(capture_, this);
    return stats_;
}

void TFormAnalyser::showStats() {
    TFormStats* s = statsWindow();
    s->noteChanged();
    s->show();
    s->raise();
}

}  // namespace dalicfg::mirovel
