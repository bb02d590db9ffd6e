#include "mirovel/FrameModel.h"

#include <QBrush>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace dalicfg::mirovel {

using dali::FrameKind;

FrameModel::FrameModel(const Capture& capture, QObject* parent)
    : QAbstractTableModel(parent), capture_(capture), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &FrameModel::slice);
}

int FrameModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shownCount()); }
int FrameModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant FrameModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
    static const char* const names[ColCount] = {"Время", "Источник", "Адрес", "Команда", "Ответ", "Строка"};
    return QString::fromUtf8(names[section]);
}

QColor FrameModel::kindColor(FrameKind k) {
    // Light tints under black text: every kind stays readable, selected or not.
    switch (k) {
    case FrameKind::Query: return QColor(0xDD, 0xEB, 0xFF);
    case FrameKind::Command: return QColor(0xFF, 0xFF, 0xFF);
    case FrameKind::Configuration: return QColor(0xFF, 0xF1, 0xC8);
    case FrameKind::Commissioning: return QColor(0xDF, 0xF3, 0xD8);
    case FrameKind::Error: return QColor(0xFF, 0xC9, 0xC4);
    case FrameKind::None: break;
    }
    return QColor(0xF2, 0xF2, 0xF2);
}

QVariant FrameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= shownCount()) return {};
    const std::size_t i = captureRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColTime: return CsvTime(capture_.msecs(i)).mid(11);
        case ColSource: return capture_.sourceText(i);
        case ColTarget: return capture_.targetText(i);
        case ColCommand: return capture_.commandText(i);
        case ColAnswer: return capture_.answerText(i);
        case ColText: return capture_.text(i).left(300);
        default: return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == ColTime) return CsvTime(capture_.msecs(i));
        if (index.column() == ColCommand || index.column() == ColText) return data(index, Qt::DisplayRole);
        return {};
    case Qt::BackgroundRole:
        if (index.column() == ColAnswer && capture_.problem(i)) return QBrush(kindColor(FrameKind::Error));
        return QBrush(kindColor(capture_.kind(i)));
    case Qt::ForegroundRole: return QBrush(Qt::black);
    default: return {};
    }
}

void FrameModel::setFilter(const FrameFilter& f) {
    beginResetModel();
    filter_ = f;
    // Room for every row at once: growing the list by copying it would stall the window (each
    // fresh page costs a fault), and pages not written take no memory.
    std::vector<std::uint32_t>().swap(shown_);
    if (!identity()) shown_.reserve(capture_.size() + capture_.size() / 2);
    published_ = 0;
    seen_ = 0;
    answered_.clear();
    endResetModel();
    emit countsChanged();
    schedule();
}

void FrameModel::noteAppended() {
    // New lines are taken a few times a second: while a flood comes in, each slice would
    // otherwise cost the window a repaint of the list on every pass of its event loop.
    schedule(kFollowMs);
}

void FrameModel::noteAnswered(std::size_t row) {
    if (row < seen_) answered_.push_back(row);
}

void FrameModel::noteReset() {
    beginResetModel();
    std::vector<std::uint32_t>().swap(shown_);
    published_ = 0;
    seen_ = 0;
    answered_.clear();
    filter_.forget();  // its caches name the old capture's texts
    endResetModel();
    emit countsChanged();
    schedule();
}

bool FrameModel::holdsBack(std::size_t i) const {
    return (filter_.onlyProblems || !filter_.text.isEmpty()) && capture_.type(i) == dali::LineType::Forward &&
           capture_.expectsAnswer(i) && capture_.answer(i) == dali::kAnswerNone;
}

void FrameModel::schedule(int ms) {
    if (!timer_->isActive() || (ms < timer_->interval() && timer_->remainingTime() > ms)) timer_->start(ms);
}

void FrameModel::settle() {
    for (;;) {
        const std::size_t before = seen_;
        const bool answers = !answered_.empty();
        slice();
        if (seen_ == before && !answers) break;
    }
}

void FrameModel::slice() {
    QElapsedTimer budget;
    budget.start();
    // Answers that came for rows already shown: in a flood nearly every row settles the one
    // before it, so the view hears of them as one span rather than row by row.
    int first = -1, last = -1;
    for (std::size_t row : answered_) {
        int r = -1;
        if (identity()) r = int(row);
        else if (auto it = std::lower_bound(shown_.begin(), shown_.end(), std::uint32_t(row));
                 it != shown_.end() && *it == row)
            r = int(it - shown_.begin());
        if (r < 0) continue;
        first = first < 0 ? r : std::min(first, r);
        last = std::max(last, r);
    }
    if (first >= 0) emit dataChanged(index(first, 0), index(last, ColCount - 1));
    answered_.clear();

    const std::size_t end = capture_.size();
    if (seen_ < end) {
        std::size_t stop = seen_;
        while (stop < end) {
            if (stop + 1 == end && holdsBack(stop)) break;
            // Found rows stay out of the view (rowCount) until the insertion below.
            if (!identity() && filter_.matches(capture_, stop)) shown_.push_back(std::uint32_t(stop));
            ++stop;
            if ((stop & 0xFFF) == 0 && budget.elapsed() >= kSliceMs) break;
        }
        if (identity()) {
            if (stop > seen_) {
                beginInsertRows({}, int(seen_), int(stop - 1));
                seen_ = stop;
                endInsertRows();
            }
        } else {
            seen_ = stop;
            if (shown_.size() > published_) {
                beginInsertRows({}, int(published_), int(shown_.size() - 1));
                published_ = shown_.size();
                endInsertRows();
            }
        }
        emit countsChanged();
        if (!settled()) schedule();
    }
}

}  // namespace dalicfg::mirovel
