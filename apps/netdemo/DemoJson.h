// JSON texts of netdemo's dump and stats files: numbers, vectors, texts and a connection's traffic counts,
// written the same way by the run modes and the simulation (so their files compare).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "DemoTransport.h"
#include "platform/engine/MathTypes.h"

namespace netdemo {

// A text as a JSON string ("null" when absent); control characters are left out.
std::string JsonText(const std::optional<std::string>& s);
// A number with 9 significant digits (0 for a value that is not finite).
std::string JsonNumber(double v);
// [x,y,z]
std::string JsonVector(eng::Vector3 v);
// {"bytes":..,"messages":..,"by_type":{TYPE:{"reliable":{..},"unreliable":{..}}}}
void WriteDirectionJson(std::ostream& out, const DirectionStats& d);

}  // namespace netdemo
