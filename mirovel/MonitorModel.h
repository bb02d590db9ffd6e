#pragma once
// The grid's model: row 0 is always empty, rows 1.. are the stored rows; three columns
// (line, time, date). Cells are made on demand from the compact store, which also holds what
// the analyser decoded of each line.
#include "mirovel/Capture.h"
#include "mirovel/RowClock.h"

#include <QAbstractTableModel>

namespace dalicfg::mirovel {

// Received lines are kept as their raw bytes (each byte the character of that code); the
// program's own status rows as UTF-8. Cut: received bytes of a line that was ended at the
// length limit, without its CR.
enum class RowKind : std::uint8_t { Received, Status, Cut };

class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The grid shows at most this many characters of a line (far more than the column holds);
    // a longer line gets a tooltip, broken into lines of kTipLineChars, with up to kTipChars of
    // it. Laying out megabytes of text would stall the window for minutes; the log keeps the
    // whole line.
    static constexpr int kShownChars = 300;
    static constexpr int kTipChars = 3000;
    static constexpr int kTipLineChars = 100;
    // A piece of a line that was ended at the length limit is shown, saved and explained with
    // these marks; the grid gives it its own colour.
    static constexpr const char* kCutMark = mirovel::kCutMark;
    static constexpr const char* kCutTip =
        "Строка длиннее 1 МиБ без конца строки (CR): показана частями, продолжение — в следующей строке.";

    explicit MonitorModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Returns the earlier row (of the store, from 0) whose decoded answer this line settled.
    std::optional<std::size_t> appendRow(std::string_view bytes, RowKind kind, std::int64_t msecs);
    // The same, but the row stays out of the view until publish(): a flood of lines costs the
    // view one insertion per batch instead of one per line.
    std::optional<std::size_t> appendQuiet(std::string_view bytes, RowKind kind, std::int64_t msecs);
    void publish();
    bool pending() const { return shown_ < store_.size(); }
    void clearRows();  // back to the single empty row

    // The whole text of a cell.
    QString cell(int row, int column) const;
    const Capture& store() const { return store_; }
    RowKind kind(std::size_t i) const {
        return store_.utf8(i) ? RowKind::Status : store_.cut(i) ? RowKind::Cut : RowKind::Received;
    }
    RowClock& clock() const { return clock_; }

private:
    QString toolTip(std::size_t i) const;

    Capture store_;
    std::size_t shown_ = 0;  // store rows the view knows of
    mutable RowClock clock_;
};

}  // namespace dalicfg::mirovel
