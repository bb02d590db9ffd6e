/*
 * Reads a written report back and holds it against the profile records with gtest checks. HTML is
 * laid out by a QTextDocument and copied into tables of strings, CSV goes through a strict
 * character parser, and PDF text comes from the external pdftotext. The Expect functions build on
 * these readers and turn group lists on both sides into sets of numbers, so order and separators
 * do not matter. Nothing is kept between calls, but the HTML reading and the pictures use Qt's
 * text layout, so the caller must have created a QGuiApplication first.
 */
#include "tests/report/ReportCheck.h"

#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <set>

namespace dalicfg::testing {

namespace {

QString cellText(QTextTable* t, int r, int c)
{
    const QTextTableCell cell = t->cellAt(r, c);
    QTextCursor cur = cell.firstCursorPosition();
    // Selecting from the first to the last position takes in every paragraph of the cell, not just
    // the first block.
    cur.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    QString s = cur.selectedText();
    // selectedText() gives paragraph ends as U+2029 and line breaks as U+2028; both become "\n" so
    // that callers can compare with ordinary strings.
    s.replace(QChar(0x2029), QLatin1Char('\n')).replace(QChar(0x2028), QLatin1Char('\n'));
    return s;
}

// Bit g % 8 of the half that covers g decides membership: groupsLo 0x82 and groupsHi 0x01 give {1,
// 7, 8}.
std::set<int> groupSet(const model::ProfileRecord& r)
{
    std::set<int> s;
    for (int g = 0; g < model::kGroupCount; ++g) {
        const int half = g < 8 ? r.groupsLo : r.groupsHi;
        // The sign test matters: a negative half such as -1 has all its bits set and would
        // otherwise read as membership in every group of that half.
        if (half > 0 && (half & (1 << (g % 8))))
            s.insert(g);
    }
    return s;
}

// "1, 9, 14" as a set; "—" or "" as none.
std::set<int> parseGroups(const QString& text)
{
    std::set<int> s;
    // Static, so the pattern is compiled once and not for each row. A dash has no digits, so it
    // gives an empty set without a case of its own.
    static const QRegularExpression num(QStringLiteral("\\d+"));
    auto it = num.globalMatch(text);
    while (it.hasNext())
        s.insert(it.next().captured().toInt());
    return s;
}

// Tables are told apart by their header row: the first column must match exactly, the other header
// may stand anywhere. The emptiness tests come first because t[0][0] is read after them.
bool isTable(const std::vector<QStringList>& t, const QString& firstHeader, const QString& another)
{
    return !t.empty() && !t[0].isEmpty() && t[0][0] == firstHeader && t[0].contains(another);
}

// The gear and sensor tables, not the emergency table that names the same gear again.
bool isDeviceTable(const std::vector<QStringList>& t)
{
    return isTable(t, QStringLiteral("Адрес"), QStringLiteral("Имя"))
        && !t[0].contains(QStringLiteral("Отказы"));
}

// Without white space, and with compatibility characters (ligatures, "№") spelt out, as the
// PDF text comes back.
QString squeeze(const QString& text)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    return text.normalized(QString::NormalizationForm_KC).remove(ws);
}

// What a spreadsheet cell of text holds for a name: formulas are defused with an apostrophe.
QString csvText(const QString& name)
{
    // The empty test must stay in front, since front() needs at least one character. "-3 подвал"
    // is expected as "'-3 подвал", while "Щит 2" is expected unchanged.
    return !name.isEmpty() && QStringLiteral("=+-@").contains(name.front())
        ? QLatin1Char('\'') + name
        : name;
}

}  // namespace

HtmlPage ReadHtml(const QString& html)
{
    HtmlPage page;
    QTextDocument doc;
    doc.setHtml(html);
    page.plain = doc.toPlainText();
    // Only direct children of the root frame are visited, so a table nested in another one's cell
    // is not listed on its own. Frames that are not tables fail the cast and are skipped.
    for (QTextFrame* f : doc.rootFrame()->childFrames()) {
        auto* t = qobject_cast<QTextTable*>(f);
        if (!t)
            continue;
        std::vector<QStringList> rows;
        for (int r = 0; r < t->rows(); ++r) {
            QStringList cells;
            // Qt keeps a table as a full grid, so every row gets as many cells as the table has
            // columns, and a merged cell repeats its text at each position it covers.
            for (int c = 0; c < t->columns(); ++c)
                cells << cellText(t, r, c);
            rows.push_back(cells);
        }
        page.tables.push_back(rows);
    }
    return page;
}

// Two flags steer the parser: quoted while inside quotes, fieldStarted once the field has a
// character or an opening quote. For "a;""b""";c and CR LF the first semicolon is text, each
// doubled quote gives one, and the row is a;"b" and c.
std::optional<std::vector<QStringList>> ReadCsv(const QByteArray& bytes)
{
    // The byte-order mark is required, not optional; its three bytes are cut off before decoding
    // so that they do not become part of the first header.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes.mid(3));
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote character; the extra step of i keeps its
                // second half from closing the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    // fieldStarted stays true after the closing quote, so another quote before the
                    // next separator is refused and does not open the field again.
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(';')) {
            row << field;
            field.clear();
            // CR LF is recognised only outside quotes; within them it was already taken as text
            // above. A line with nothing on it becomes a row of one empty field.
            fieldStarted = false;
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            rows.push_back(row);
            row.clear();
            field.clear();
            fieldStarted = false;
            ++i;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            return std::nullopt;  // a quote inside an unquoted field, or a bare line break
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Leftovers mean an open quote or a last row without its line end: "a;b" at the end of the
    // text is refused. Input holding the mark alone gives an empty list of rows, not a failure.
    if (quoted || !row.isEmpty() || !field.isEmpty())
        return std::nullopt;  // the last row must end with CR LF
    return rows;
}

// Both programs are asked for together: pdftotext feeds PdfText and pdftoppm feeds SavePictures.
bool HavePdfTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

std::optional<QString> PdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                             QStringLiteral("-")});
    // waitForFinished also returns false when the program could not be started, so a missing tool
    // and a run over two minutes both end here. The exit status is tested before the code, which
    // means something only after a normal exit.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    // The PDF's fonts set "fi" and the like as ligatures; poppler gives those back as one
    // character each.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

QString InfoValue(const HtmlPage& page, const QString& label)
{
    // Only rows of exactly two cells count as label and value, and the first match wins. An absent
    // label and an empty value both come back as an empty string.
    for (const auto& t : page.tables)
        for (const QStringList& row : t)
            if (row.size() == 2 && row[0] == label)
                return row[1];
    return {};
}

// The first cell is compared whole, so A1 does not match A11. Row 0 is the header and is skipped.
// The search goes on after a hit to catch a second row for the same address, which fails the test.
QStringList HtmlDeviceRow(const HtmlPage& page, int addr)
{
    const QString a = QStringLiteral("A%1").arg(addr);
    QStringList found;
    int seen = 0;
    for (const auto& t : page.tables) {
        if (!isDeviceTable(t))
            continue;
        for (size_t r = 1; r < t.size(); ++r)
            if (t[r][0] == a) {
                found = t[r];
                ++seen;
            }
    }
    EXPECT_LE(seen, 1) << "A" << addr << " is listed more than once";
    return found;
}

void ExpectHtmlShows(const QString& html, const std::vector<model::ProfileRecord>& records,
                     const GroupNames& names)
{
    // Self-contained: nothing fetched from elsewhere.
    for (const char* outside : {"src=", "href=", "<link", "url(", "@import", "<script"})
        EXPECT_FALSE(html.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
    const HtmlPage page = ReadHtml(html);
    // Members are collected per group while the device rows are checked, then used to check the
    // group table. The pointers refer into records, which must not change meanwhile.
    std::array<std::vector<const model::ProfileRecord*>, model::kGroupCount> members;
    int listed = 0;
    for (const auto& t : page.tables)
        if (isDeviceTable(t))
            listed += static_cast<int>(t.size()) - 1;
    // Comparing totals catches a device that the page lists but the records lack; the loop over
    // the records alone would not notice it.
    EXPECT_EQ(listed, static_cast<int>(records.size()));
    for (const model::ProfileRecord& r : records) {
        SCOPED_TRACE(QStringLiteral("A%1 %2").arg(r.addr).arg(r.name).toStdString());
        const QStringList row = HtmlDeviceRow(page, r.addr);
        // A missing device gives an empty row, so this stops the function before cells 2 and 3 are
        // indexed.
        ASSERT_GE(row.size(), 4);
        EXPECT_EQ(row[2], r.name);
        EXPECT_EQ(parseGroups(row[3]), groupSet(r)) << row[3].toStdString();
        for (int g : groupSet(r))
            members[g].push_back(&r);
    }
    const std::vector<QStringList>* groups = nullptr;
    for (const auto& t : page.tables)
        if (isTable(t, QStringLiteral("Группа"), QStringLiteral("Участники")))
            groups = &t;
    ASSERT_TRUE(groups);
    for (int g = 0; g < model::kGroupCount; ++g) {
        // Groups without members are passed over, so the page may list them or leave them out.
        if (members[g].empty())
            continue;
        SCOPED_TRACE(QStringLiteral("group %1").arg(g).toStdString());
        const QStringList* row = nullptr;
        for (const QStringList& r : *groups)
            if (r[0] == QString::number(g))
                row = &r;
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)[1], report::GroupLabel(g, names[g]));
        EXPECT_EQ((*row)[2], QString::number(members[g].size()));
        // The address is filled in before the name, so a "%1" within a name is not expanded. The
        // space after the number keeps A1 from matching A11.
        for (const model::ProfileRecord* m : members[g])
            EXPECT_TRUE((*row)[3].contains(QStringLiteral("A%1 %2").arg(m->addr).arg(m->name)))
                << (*row)[3].toStdString();
    }
}

QStringList CsvRow(const std::vector<QStringList>& rows, int addr, const QString& column,
                   int* columnIndex)
{
    *columnIndex = rows.empty() ? -1 : static_cast<int>(rows[0].indexOf(column));
    for (size_t i = 1; i < rows.size(); ++i)
        if (!rows[i].isEmpty() && rows[i][0] == QString::number(addr))
            return rows[i];
    return {};
}

void ExpectCsvShows(const QByteArray& csv, const std::vector<model::ProfileRecord>& records,
                    const GroupNames& names)
{
    const auto rows = ReadCsv(csv);
    ASSERT_TRUE(rows) << "not a CSV file";
    ASSERT_EQ(rows->size(), records.size() + 1) << "one row per device under the header";
    const QStringList& header = (*rows)[0];
    // Columns are found by header text, so their order may change without touching this check.
    const qsizetype nameCol = header.indexOf(QStringLiteral("Имя"));
    const qsizetype groupCol = header.indexOf(QStringLiteral("Группы"));
    const qsizetype groupNameCol = header.indexOf(QStringLiteral("Названия групп"));
    ASSERT_GE(nameCol, 0);
    ASSERT_GE(groupCol, 0);
    ASSERT_GE(groupNameCol, 0);
    for (size_t i = 1; i < rows->size(); ++i)
        EXPECT_EQ((*rows)[i].size(), header.size()) << "row " << i;
    for (const model::ProfileRecord& r : records) {
        SCOPED_TRACE(QStringLiteral("A%1 %2").arg(r.addr).arg(r.name).toStdString());
        int unused = 0;
        const QStringList row = CsvRow(*rows, r.addr, QString(), &unused);
        // A missing address gives an empty row and stops here; a full row makes the three column
        // indexes valid.
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[nameCol], csvText(r.name));
        EXPECT_EQ(parseGroups(row[groupCol]), groupSet(r)) << row[groupCol].toStdString();
        for (int g : groupSet(r))
            EXPECT_TRUE(row[groupNameCol].contains(report::GroupLabel(g, names[g])))
                << row[groupNameCol].toStdString();
    }
}

void ExpectPdfShows(const QString& pdfPath, const std::vector<model::ProfileRecord>& records,
                    const GroupNames& names)
{
    QFile f(pdfPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.read(5) == "%PDF-");
    const std::optional<QString> text = PdfText(pdfPath);
    ASSERT_TRUE(text) << "pdftotext could not read " << pdfPath.toStdString();
    // Cells wrap their text over lines: compare without white space.
    const QString all = squeeze(*text);
    // A set, so that each group label is looked for once however many devices share the group.
    std::set<int> used;
    for (const model::ProfileRecord& r : records) {
        EXPECT_TRUE(all.contains(squeeze(r.name))) << r.name.toStdString();
        for (int g : groupSet(r))
            used.insert(g);
    }
    for (int g : used)
        EXPECT_TRUE(all.contains(squeeze(report::GroupLabel(g, names[g]))))
            << report::GroupLabel(g, names[g]).toStdString();
}

void SavePictures(const QString& html, const QString& pdfPath, const QString& folder,
                  const QString& stem)
{
    QDir().mkpath(folder);
    QTextDocument doc;
    QFont font(QStringLiteral("PT Sans"));
    font.setPointSizeF(9);
    doc.setDefaultFont(font);
    doc.setHtml(html);
    // A4 at 96 dots per inch: 210 mm / 25.4 * 96 is 793.7 and 297 mm / 25.4 * 96 is 1122.5,
    // rounded up.
    const QSizeF a4(794, 1123);
    doc.setPageSize(a4);
    doc.setDocumentMargin(45);
    QImage img(a4.toSize(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the page may leave its background unpainted.
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&img);
        doc.drawContents(&p, QRectF(QPointF(0, 0), a4));
    }
    EXPECT_TRUE(img.save(QDir(folder).filePath(stem + QStringLiteral("-html.png"))));
    if (pdfPath.isEmpty() || !HavePdfTools())
        return;
    const QString prefix = QDir(folder).filePath(stem + QStringLiteral("-pdf"));
    QProcess p;
    // With -singlefile the tool adds just ".png" to the prefix and no page number, which gives the
    // file name the header promises.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"),
                                            QStringLiteral("-l"), QStringLiteral("1"),
                                            QStringLiteral("-r"), QStringLiteral("96"),
                                            QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                            pdfPath, prefix});
    EXPECT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << "pdftoppm failed";
}

}  // namespace dalicfg::testing
