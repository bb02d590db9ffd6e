#pragma once
// The one reader and writer of the profile format, shared by the profile files and the working
// backup: JSON in UTF-8 with a byte-order mark, one compact line, CR LF; every value a string.
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dalicfg::model::profile {

using Json = nlohmann::ordered_json;

inline constexpr char kDevicesKey[] = "DALI Devices";

// The bytes of a document as written to disk: BOM, compact JSON, CR LF. Non-ASCII text is
// written as UTF-8; the reader takes both that and \u escapes.
QByteArray Serialize(const Json& doc);
// The document when it parses and is an object whose "DALI Devices" is an array.
std::optional<Json> Parse(const QByteArray& bytes);

// A decimal integer held as a JSON string (plain JSON integers are taken too, for hand-edited
// files). Nothing else converts: "", "12a", "+3", out of int range.
std::optional<int> ToInt(const Json& v);

std::string GroupKey(int g);          // "G" + g
std::string SceneKey(int s);          // "Scene " + s
std::string DefaultGroupName(int g);  // "Группа №" + g, the name written for an unnamed group
std::string Utf8(const QString& s);
QString FromUtf8(const std::string& s);

// Files are written whole or not at all, synced to disk before and after the rename; `why` gets
// the reason of a failure in Russian words.
bool WriteWhole(const QString& path, const QByteArray& bytes, QString* why = nullptr);
std::optional<QByteArray> ReadWhole(const QString& path);

}  // namespace dalicfg::model::profile
