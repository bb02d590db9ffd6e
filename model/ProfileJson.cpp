/*
 * Turns a profile document into file bytes and back, and moves those bytes to and from disk.
 * Saving runs Serialize then WriteWhole; loading runs ReadWhole then Parse, after which ToInt
 * reads single values. Failures come back as an empty optional or false, so callers test each
 * result before using it.
 */
#include "model/ProfileJson.h"

#include "platform/SafeWrite.h"

#include <QFile>

#include <charconv>

namespace dalicfg::model::profile {

namespace {
const QByteArray kBom("\xEF\xBB\xBF", 3);
}

QByteArray Serialize(const Json& doc) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    return kBom + QByteArray::fromStdString(text) + "\r\n";
}

std::optional<Json> Parse(const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith(kBom))
        body.remove(0, kBom.size());
    // With exceptions off, malformed text yields a discarded value, tested below. The closing CR
    // LF is plain JSON whitespace.
    Json doc = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    auto it = doc.find(kDevicesKey);
    if (it == doc.end() || !it->is_array())
        return std::nullopt;
    return doc;
}

std::optional<int> ToInt(const Json& v) {
    // A number beyond int is no value here, rather than one wrapped into range.
    if (v.is_number_unsigned()) {
        const auto n = v.get<unsigned long long>();
        if (n > static_cast<unsigned long long>(INT32_MAX))
            return std::nullopt;
        return static_cast<int>(n);
    }
    if (v.is_number_integer()) {
        const auto n = v.get<long long>();
        if (n < INT32_MIN || n > INT32_MAX)
            return std::nullopt;
        return static_cast<int>(n);
    }
    if (!v.is_string())
        return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    int out = 0;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(begin, end, out);
    // "12a" stops at the "a", so ptr falls short of end; "99999999999" sets ec to out of range.
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return out;
}

std::string GroupKey(int g) { return "G" + std::to_string(g); }
std::string SceneKey(int s) { return "Scene " + std::to_string(s); }

std::string DefaultGroupName(int g) {
    return QStringLiteral("Группа №%1").arg(g).toStdString();
}

std::string Utf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

bool WriteWhole(const QString& path, const QByteArray& bytes, QString* why) {
    const platform::WriteResult r =
        platform::WriteFileWhole(path, bytes, platform::Durability::Synced);
    if (!r && why)
        *why = r.reason;
    return r.ok;
}

std::optional<QByteArray> ReadWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // readAll can return partial data on an error, so only this check tells a cut-off read from a
    // whole file.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

}  // namespace dalicfg::model::profile
