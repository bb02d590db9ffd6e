#include "mirovel/MonitorModel.h"

#include <QBrush>
#include <QColor>

namespace dalicfg::mirovel {

MonitorModel::MonitorModel(QObject* parent) : QAbstractTableModel(parent) {}

int MonitorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(store_.size()) + 1;
}

int MonitorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QString MonitorModel::cell(int row, int column) const {
    if (row <= 0 || std::size_t(row) > store_.size()) return {};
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
    switch (role) {
    case Qt::DisplayRole: return cell(index.row(), index.column());
    case Qt::BackgroundRole:
        return QBrush(index.row() % 2 ? QColor(0xEC, 0xF5, 0xFF) : QColor(Qt::white));
    case Qt::ForegroundRole: return QBrush(Qt::black);
    default: return {};
    }
}

void MonitorModel::appendRow(std::string_view bytes, RowStore::Kind kind, std::int64_t msecs) {
    const int row = int(store_.size()) + 1;
    beginInsertRows({}, row, row);
    store_.append(bytes, kind, msecs);
    endInsertRows();
}

void MonitorModel::clearRows() {
    if (store_.size() == 0) return;
    beginRemoveRows({}, 1, int(store_.size()));
    store_.clear();
    endRemoveRows();
}

}  // namespace dalicfg::mirovel
