/*
 * Translates transform states line by line, from JSON objects to the hex of their serialized
 * bodies and back. Run reads the stream and hands each line that is not blank to EncodeLine or
 * DecodeLine, which either fill in the result or return false with a reason. EncodeLine checks the
 * fields before it narrows them and lets PPTransformFunctionHelper write the body; DecodeLine has
 * the same helper read it and prints the keys EncodeLine expects, so its output can be fed back
 * in.
 */
#include "Wire.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include "framework/PPTransformFunctionHelper.h"
#include "platform/engine/Hex.h"
#include "platform/engine/OutsideJson.h"
#include "platform/net/NetworkWriter.h"

namespace netdemo {

namespace {

using Framework::PPTransformState;

// Reads a required field: a missing key fails with the same message as a wrong value. Negative
// numbers and fractions fail IsUint64, and the check against max lets the caller narrow the value
// without losing bits, as 65536 is refused for a 16-bit field.
bool ReadUInt(const rapidjson::Value& obj, const char* key, uint64_t max, uint64_t& out, std::string& why) {
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsUint64() || it->value.GetUint64() > max) {
        why = std::string("\"") + key + "\" must be an integer from 0 to " + std::to_string(max);
        return false;
    }
    out = it->value.GetUint64();
    return true;
}

// An optional array of three numbers (floats) or three signed 16-bit integers.
template <class T>
bool ReadTriple(const rapidjson::Value& obj, const char* key, T (&out)[3], std::string& why) {
    auto it = obj.FindMember(key);
    // An absent key counts as success and leaves out untouched, so the zeros the caller put there
    // stand.
    if (it == obj.MemberEnd()) return true;
    const auto& v = it->value;
    if (!v.IsArray() || v.Size() != 3) {
        why = std::string("\"") + key + "\" must be an array of three numbers";
        return false;
    }
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
        if constexpr (std::is_same_v<T, float>) {
            if (!v[i].IsNumber()) {
                why = std::string("\"") + key + "\" must be an array of three numbers";
                return false;
            }
            out[i] = static_cast<float>(v[i].GetDouble());
            // JSON allows numbers such as 1e39, which a double holds and a float does not.
            if (!std::isfinite(out[i])) {
                why = std::string("\"") + key + "\" holds a number a float cannot hold";
                return false;
            }
        } else {
            // The range is checked before the cast, which would otherwise turn 40000 into -25536.
            if (!v[i].IsInt() || v[i].GetInt() < -32768 || v[i].GetInt() > 32767) {
                why = std::string("\"") + key + "\" must hold three integers from -32768 to 32767";
                return false;
            }
            out[i] = static_cast<T>(v[i].GetInt());
        }
    }
    return true;
}

bool EncodeLine(const std::string& line, std::string& hex, std::string& why) {
    rapidjson::Document d;
    // Runs before the parser, so a line nested too deeply is turned down without being parsed.
    if (eng::JsonTooDeep(line)) {
        why = "nested deeper than " + std::to_string(eng::kMaxOutsideJsonDepth) + " levels";
        return false;
    }
    if (!eng::ParseOutsideJson(d, line) || !d.IsObject()) {
        why = "not a JSON object";
        return false;
    }
    uint64_t id = 0, index = 0, mask = 0;
    float pos[3] = {0, 0, 0};
    int16_t angle[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    // Stops at the first field that fails, so the reason names that one. Keys not listed here are
    // ignored.
    if (!ReadUInt(d, "id", std::numeric_limits<uint32_t>::max(), id, why) ||
        !ReadUInt(d, "index", 65535, index, why) || !ReadUInt(d, "mask", 65535, mask, why) ||
        !ReadTriple(d, "pos", pos, why) || !ReadTriple(d, "angle", angle, why) ||
        !ReadTriple(d, "scale", scale, why))
        return false;
    PPTransformState s;
    s.index = static_cast<uint16_t>(index);
    s.mask = static_cast<uint16_t>(mask);
    s.posX = pos[0], s.posY = pos[1], s.posZ = pos[2];
    s.angleX = angle[0], s.angleY = angle[1], s.angleZ = angle[2];
    s.scaleX = scale[0], s.scaleY = scale[1], s.scaleZ = scale[2];
    net::NetworkWriter w;
    Framework::PPTransformFunctionHelper::SerializeWithId(w, static_cast<uint32_t>(id), s);
    hex = eng::HexEncode(w.ToSpan());
    return true;
}

// Nine significant digits are enough to get the same float back: 0.1f prints as 0.100000001.
std::string Num(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}

bool DecodeLine(const std::string& line, std::string& json, std::string& why) {
    std::string hex;
    // Blanks between digits and the carriage return of a CRLF line are dropped first, so "0a ff"
    // counts as four digits, two bytes.
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') hex.push_back(c);
    if (hex.size() % 2 != 0) {
        why = "odd number of hex digits";
        return false;
    }
    const auto bytes = eng::HexDecode(hex);
    if (!bytes) {
        why = "not a hex digit";
        return false;
    }
    net::NetworkReader r(*bytes);
    uint32_t id = 0;
    PPTransformState s;
    try {
        s = Framework::PPTransformFunctionHelper::DeSerializeWithId(r, id);
    } catch (const net::ReadError& e) {
        // The reader refuses a position that is not a finite number, which JSON could not show either.
        why = std::string(r.Remaining() >= 4 ? "bad body: " : "body too short: ") + e.what();
        return false;
    }
    // A line must hold exactly one body; bytes left over would otherwise vanish unnoticed.
    if (r.Remaining() != 0) {
        why = std::to_string(r.Remaining()) + " bytes after the body";
        return false;
    }
    // Built by hand, as it holds nothing but numbers and fixed keys and needs no escaping.
    json = "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(s.index) +
           ",\"mask\":" + std::to_string(s.mask) + ",\"pos\":[" + Num(s.posX) + "," + Num(s.posY) + "," +
           Num(s.posZ) + "],\"angle\":[" + std::to_string(s.angleX) + "," + std::to_string(s.angleY) + "," +
           std::to_string(s.angleZ) + "],\"scale\":[" + std::to_string(s.scaleX) + "," +
           std::to_string(s.scaleY) + "," + std::to_string(s.scaleZ) + "]}";
    return true;
}

// Returns 2 if any line failed, even when later ones succeed. Blank lines are skipped but still
// counted, so the number in a message is the line's place in the input.
template <class F>
int Run(std::istream& in, std::ostream& out, std::ostream& err, F convert) {
    std::string line, result, why;
    int status = 0;
    for (long n = 1; std::getline(in, line); ++n) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (convert(line, result, why)) {
            out << result << "\n";
        } else {
            err << "netdemo wire: line " << n << ": " << why << "\n";
            status = 2;
        }
    }
    return status;
}

}  // namespace

int WireEncode(std::istream& in, std::ostream& out, std::ostream& err) {
    return Run(in, out, err, EncodeLine);
}
int WireDecode(std::istream& in, std::ostream& out, std::ostream& err) {
    return Run(in, out, err, DecodeLine);
}

}  // namespace netdemo
