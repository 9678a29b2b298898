/*
 * Builds JSON text by hand: single values are returned as strings, traffic counts go straight to
 * the stream.
 */
#include "DemoJson.h"

#include <cmath>
#include <cstdio>

namespace netdemo {

std::string JsonText(const std::optional<std::string>& s) {
    if (!s) return "null";
    std::string out = "\"";
    for (char c : *s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would lose them.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out.push_back(c);
    }
    return out + "\"";
}

std::string JsonNumber(double v) {
    char buf[40];
    // JSON has no notation for NaN or infinity. Nine digits tell any two floats apart: 0.1f is
    // written as 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", std::isfinite(v) ? v : 0.0);
    return buf;
}

std::string JsonVector(eng::Vector3 v) {
    return "[" + JsonNumber(v.x) + "," + JsonNumber(v.y) + "," + JsonNumber(v.z) + "]";
}

void WriteDirectionJson(std::ostream& out, const DirectionStats& d) {
    out << "{\"bytes\":" << d.total.bytes << ",\"messages\":" << d.total.messages << ",\"by_type\":{";
    bool first = true;
    // The map iterates in name order, so equal counts give equal text.
    for (const auto& [type, lanes] : d.byType) {
        if (!first) out << ",";
        first = false;
        out << JsonText(type) << ":{\"reliable\":{\"bytes\":" << lanes[0].bytes
            << ",\"messages\":" << lanes[0].messages << "},\"unreliable\":{\"bytes\":" << lanes[1].bytes
            << ",\"messages\":" << lanes[1].messages << "}}";
    }
    out << "}}";
}

}  // namespace netdemo
