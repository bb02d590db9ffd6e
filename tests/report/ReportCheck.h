#pragma once
// Reading a written report back: the tables of the HTML page as Qt lays them out, the rows of the
// CSV file and the text of the PDF, each checked against the profile the report was made of;
// pictures of the first page of the HTML and the PDF for a person to look at.
#include "model/TDALIProfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace dalicfg::testing {

using GroupNames = std::array<QString, model::kGroupCount>;

// Every cell of every table of the page; a <br> or paragraph inside a cell becomes "\n".
struct HtmlPage {
    std::vector<std::vector<QStringList>> tables;
    QString plain;
};
HtmlPage ReadHtml(const QString& html);

// RFC 4180 with ";" between fields, after the byte-order mark; nothing when malformed.
std::optional<std::vector<QStringList>> ReadCsv(const QByteArray& bytes);

// Text of a PDF by pdftotext; nothing when the tool is missing or the file does not open.
std::optional<QString> PdfText(const QString& path);
bool HavePdfTools();

// Every address, name, group membership and group name of the records is in the report.
void ExpectHtmlShows(const QString& html, const std::vector<model::ProfileRecord>& records,
                     const GroupNames& names);
void ExpectCsvShows(const QByteArray& csv, const std::vector<model::ProfileRecord>& records,
                    const GroupNames& names);
void ExpectPdfShows(const QString& pdfPath, const std::vector<model::ProfileRecord>& records,
                    const GroupNames& names);

// The value beside a label in the page's header and summary tables.
QString InfoValue(const HtmlPage& page, const QString& label);

// The row of the devices (or sensors) table for an address, or of the CSV; empty when missing.
QStringList HtmlDeviceRow(const HtmlPage& page, int addr);
QStringList CsvRow(const std::vector<QStringList>& rows, int addr, const QString& column,
                   int* columnIndex);

// First page of the HTML (Qt's own rendering, A4 at 96 dpi) and of the PDF (pdftoppm) as PNG
// files in folder, named stem + "-html.png" and stem + "-pdf.png".
void SavePictures(const QString& html, const QString& pdfPath, const QString& folder,
                  const QString& stem);

}  // namespace dalicfg::testing
