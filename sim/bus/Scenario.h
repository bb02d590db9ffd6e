#pragma once
// The "bus" section of a scenario: reading it with clear errors, and writing the live state
// back in the same shape.
#include "sim/bus/Gear.h"
#include "sim/bus/Sensor.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace dalicfg::sim {

// Each throws std::runtime_error("<path>: <what is wrong>").
std::unique_ptr<Gear> parseGear(const nlohmann::json& j, const std::string& path);
std::unique_ptr<Sensor> parseSensor(const nlohmann::json& j, const std::string& path);
bool isSensorEntry(const nlohmann::json& j);

nlohmann::json dumpGear(const Gear& g, double nowMs);
nlohmann::json dumpSensor(const Sensor& s, double nowMs);

}  // namespace dalicfg::sim
