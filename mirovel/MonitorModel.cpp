/*
 * Presents the stored lines as a table that begins with one blank row. Appending puts a line into
 * the store at once, but the view learns of it only when publish() moves shown_ up to the store's
 * size, so requests for cells are checked against shown_ and not against the store. Texts are
 * built on request: shortened for display, whole through cell().
 */
#include "mirovel/MonitorModel.h"

#include <QBrush>
#include <QColor>

namespace dalicfg::mirovel {

MonitorModel::MonitorModel(QObject* parent) : QAbstractTableModel(parent) {}

int MonitorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_) + 1;
}

int MonitorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QString MonitorModel::cell(int row, int column) const {
    // Row 0 and rows not yet published give an empty text. View row 1 is store row 0, hence the
    // shift by one below.
    if (row <= 0 || std::size_t(row) > shown_) return {};
    const std::size_t i = std::size_t(row) - 1;
    switch (column) {
    case 0: return store_.text(i);
    case 1: return clock_.time(store_.msecs(i));
    case 2: return clock_.date(store_.msecs(i));
    default: return {};
    }
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    const bool stored = row > 0 && std::size_t(row) <= shown_;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0 && stored) {
            const std::size_t i = std::size_t(row) - 1;
            const QString text = store_.text(i, kShownChars);
            return store_.cut(i) ? QString::fromUtf8(kCutMark) + text : text;
        }
        return cell(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == 0 && stored) {
            const std::size_t i = std::size_t(row) - 1;
            const bool cut = store_.cut(i);
            if (store_.bytes(i).size() > std::size_t(kShownChars))
                return cut ? QString::fromUtf8(kCutTip) + QLatin1Char('\n') + toolTip(i) : toolTip(i);
            if (cut) return QString::fromUtf8(kCutTip);
        }
        return {};
    case Qt::BackgroundRole:
        // Tested before the striping, so a cut piece keeps its colour on odd and even rows alike.
        if (stored && store_.cut(std::size_t(row) - 1)) return QBrush(QColor(0xFF, 0xE4, 0xB5));
        return QBrush(index.row() % 2 ? QColor(0xEC, 0xF5, 0xFF) : QColor(Qt::white));
    case Qt::ForegroundRole: return QBrush(Qt::black);
    default: return {};
    }
}

QString MonitorModel::toolTip(std::size_t i) const {
    // One character beyond the limit is fetched just to learn whether text is left out and an
    // ellipsis is due.
    const QString text = store_.text(i, kTipChars + 1);
    const bool cut = text.size() > kTipChars;
    QString tip;
    tip.reserve(kTipChars + kTipChars / kTipLineChars + 1);
    // A text of 350 characters becomes lines of 100, 100, 100 and 50, with three breaks between
    // them.
    for (qsizetype at = 0; at < std::min<qsizetype>(text.size(), kTipChars); at += kTipLineChars) {
        if (at) tip += QLatin1Char('\n');
        tip += QStringView(text).mid(at, std::min<qsizetype>(kTipLineChars, kTipChars - at));
    }
    if (cut) tip += QChar(0x2026);
    return tip;
}

std::optional<std::size_t> MonitorModel::appendRow(std::string_view bytes, RowKind kind, std::int64_t msecs) {
    const auto answered = appendQuiet(bytes, kind, msecs);
    publish();
    return answered;
}

std::optional<std::size_t> MonitorModel::appendQuiet(std::string_view bytes, RowKind kind, std::int64_t msecs) {
    return store_.append(bytes, msecs, kind == RowKind::Cut, kind == RowKind::Status);
}

void MonitorModel::publish() {
    if (shown_ >= store_.size()) return;
    // The blank row shifts the range by one: with shown_ at 5 and 8 rows stored, view rows 6 to 8
    // are inserted. shown_ must change between the begin and end calls, because rowCount() is
    // computed from it.
    beginInsertRows({}, int(shown_) + 1, int(store_.size()));
    shown_ = store_.size();
    endInsertRows();
}

void MonitorModel::clearRows() {
    if (store_.size() == 0) return;
    // The view never heard of unpublished rows, so they go without removal signals; the range 1 to
    // 0 would not be a valid one.
    if (shown_ == 0) {
        store_.clear();
        return;
    }
    beginRemoveRows({}, 1, int(shown_));
    store_.clear();
    shown_ = 0;
    endRemoveRows();
}

}  // namespace dalicfg::mirovel
