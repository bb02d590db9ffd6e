// Mirovel's receive path after the link: the byte stream, cut into blocks as the scans take it
// (some while paused), assembled into lines and stored as the grid's rows.
// Input: blocks; a block's length byte carries the pause in its top bit.
#include "mirovel/LineAssembler.h"
#include "mirovel/MonitorModel.h"
#include "tests/fuzz/FuzzInput.h"

#include <string>
#include <vector>

using namespace dalicfg;
using mirovel::LineAssembler;
using mirovel::MonitorModel;
using mirovel::RowKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto blocks = fuzz::splitBlocks(data, size, 0x7F);
    LineAssembler rx;
    MonitorModel model;
    std::int64_t clock = 1700000000000;  // rows a few ms apart, crossing seconds and days
    for (const auto& b : blocks) {
        rx.feed(b.data, b.len, (b.header & 0x80) != 0, [&](std::string_view line) {
            model.appendRow(line, RowKind::Received, clock);
            clock += 7919 * static_cast<std::int64_t>(line.size() + 1);
        });
    }

    // The lines are the unpaused bytes cut at CR; the bytes after the last CR are pending.
    std::vector<std::string> lines(1);
    for (const auto& b : blocks) {
        if (b.header & 0x80)
            continue;
        for (std::size_t i = 0; i < b.len; ++i) {
            if (b.data[i] == 13)
                lines.emplace_back();
            else
                lines.back().push_back(static_cast<char>(b.data[i]));
        }
    }
    const std::string pending = lines.back();
    lines.pop_back();
    FUZZ_CHECK(rx.RxLineCount == static_cast<int>(lines.size()));
    FUZZ_CHECK(model.store().size() == lines.size());
    FUZZ_CHECK(rx.RxLine == QByteArray::fromStdString(pending));
    FUZZ_CHECK(model.rowCount() == static_cast<int>(lines.size()) + 1);
    FUZZ_CHECK(model.cell(0, 0).isEmpty());

    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(model.store().bytes(i) == lines[i]);
        const int row = static_cast<int>(i) + 1;
        const QString text = model.cell(row, 0);
        FUZZ_CHECK(text.size() == static_cast<qsizetype>(lines[i].size()));
        const QString shown = model.data(model.index(row, 0), Qt::DisplayRole).toString();
        FUZZ_CHECK(shown == text.left(MonitorModel::kShownChars));
        const QString tip = model.data(model.index(row, 0), Qt::ToolTipRole).toString();
        FUZZ_CHECK(tip.isEmpty() == (lines[i].size() <= std::size_t(MonitorModel::kShownChars)));
        FUZZ_CHECK(!model.cell(row, 1).isEmpty() && !model.cell(row, 2).isEmpty());
    }
    model.clearRows();
    FUZZ_CHECK(model.rowCount() == 1);
    return 0;
}
