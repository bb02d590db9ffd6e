#pragma once
// The analyser's table over a Capture: the rows the filter lets through, with the decoded columns
// beside the line's own text. New rows and a new filter are taken in slices on a timer, so that
// neither a flood of lines nor a filter over millions of rows stalls the window.
#include "mirovel/Capture.h"

#include <QAbstractTableModel>
#include <QColor>
#include <vector>

class QTimer;

namespace dalicfg::mirovel {

class FrameModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime, ColSource, ColTarget, ColCommand, ColAnswer, ColText, ColCount };
    static constexpr int kSliceMs = 8;  // longest a slice keeps the event loop
    static constexpr int kFollowMs = 50;  // new rows of the capture wait at most this long

    explicit FrameModel(const Capture& capture, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void setFilter(const FrameFilter& f);
    const FrameFilter& filter() const { return filter_; }
    // The capture grew, an earlier row's answer changed, or it was cleared or replaced.
    void noteAppended();
    void noteAnswered(std::size_t row);
    void noteReset();

    // The capture's row shown at view row r.
    std::size_t captureRow(int r) const { return identity() ? std::size_t(r) : shown_[std::size_t(r)]; }
    std::size_t shownCount() const { return identity() ? seen_ : published_; }
    std::size_t receivedCount() const { return capture_.size(); }
    // Every row so far has been looked at (but a last query that a filter on answers waits for).
    bool settled() const { return seen_ >= capture_.size() || (seen_ + 1 == capture_.size() && holdsBack(seen_)); }
    // Takes what is pending at once (tests, export).
    void settle();

    static QColor kindColor(dali::FrameKind k);

signals:
    void countsChanged();

private:
    bool identity() const { return filter_.any(); }
    // A filter that looks at answers waits for the last row if it is a query still unanswered.
    bool holdsBack(std::size_t i) const;
    void slice();
    void schedule(int ms = 0);

    const Capture& capture_;
    FrameFilter filter_;
    std::vector<std::uint32_t> shown_;
    std::size_t published_ = 0;  // rows of shown_ the view knows of
    std::size_t seen_ = 0;  // capture rows looked at
    std::vector<std::size_t> answered_;
    QTimer* timer_;
};

}  // namespace dalicfg::mirovel
