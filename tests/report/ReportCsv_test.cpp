// The CSV table's name cells: text a spreadsheet would run as a formula starts with an apostrophe.
// The expected cells are written out as a spreadsheet user would see them in the file.
#include "report/Report.h"

#include <gtest/gtest.h>

using namespace dalicfg;

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

TEST(ReportCsv, NamesThatLookLikeFormulasAreDefused)
{
    struct Case {
        const char* name;
        const char* cell;  // the field as it stands in the file, between two separators
    };
    const Case cases[] = {
        {"=1+2", "'=1+2"},
        {"-5 подвал", "'-5 подвал"},
        {"+7 щит", "'+7 щит"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tвход", "'\tвход"},
        {"\rвход", "\"'\rвход\""},
        {"Холл =1", "Холл =1"},
        {"Lamp 2", "Lamp 2"},
    };
    report::Network n;
    int addr = 0;
    for (const Case& c : cases) {
        report::Device d;
        d.record.addr = addr++;
        d.record.type = 6;
        d.record.name = QString::fromUtf8(c.name);
        n.devices.push_back(d);
    }
    const QString csv = QString::fromUtf8(report::Csv(n));
    addr = 0;
    for (const Case& c : cases) {
        // Address and DALI type lead each row; the kind comes before the name.
        const QString row = QStringLiteral("\r\n%1;6;").arg(addr++);
        const qsizetype at = csv.indexOf(row);
        ASSERT_GE(at, 0) << c.name;
        const qsizetype nameAt = csv.indexOf(QLatin1Char(';'), at + row.size()) + 1;
        const QString cell = QString::fromUtf8(c.cell) + QLatin1Char(';');
        EXPECT_EQ(csv.mid(nameAt, cell.size()), cell) << "name " << c.name;
    }
}

}  // namespace
