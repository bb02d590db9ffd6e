#pragma once
// Reading a device's settings object from a scenario: unknown keys and wrong types end the load
// with a message naming the key's path.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace dalicfg::sim::settings {

[[noreturn]] inline void fail(const std::string& msg) { throw std::runtime_error(msg); }

// `what` names the settings in the message: "not a colour setting".
inline void requireKnownKeys(const nlohmann::json& j, const std::string& path,
                             std::initializer_list<const char*> known, const char* what)
{
    if (!j.is_object())
        fail(path + ": expected an object");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
            fail(path + "." + it.key() + ": not " + what);
}

inline bool readFlag(const nlohmann::json& j, const std::string& path, const char* key, bool def)
{
    if (!j.contains(key))
        return def;
    if (!j[key].is_boolean())
        fail(path + "." + key + ": expected true or false");
    return j[key].get<bool>();
}

}  // namespace dalicfg::sim::settings
