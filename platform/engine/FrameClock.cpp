/*
 * Reads a frame step from text and writes a clock as text. A plain number and both halves of a
 * fraction go through one strict parser, and the range check comes last.
 */
#include "platform/engine/FrameClock.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace eng {

namespace {

constexpr double kMaxStepSeconds = 10;

bool ParseNumber(std::string_view text, double& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::fixed);
    // The end check rejects leftovers: "2s" stops at the s, and "1e3" at the e, since the fixed
    // format takes no exponent.
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

}  // namespace

std::string FrameClock::Describe() const {
    if (!fixed()) return "real";
    char text[48];
    std::snprintf(text, sizeof text, "fixed %.9g", step);
    return text;
}

bool ParseFixedStep(std::string_view text, double& seconds) {
    double value = 0;
    if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
        double numerator = 0, denominator = 0;
        if (!ParseNumber(text.substr(0, slash), numerator) ||
            !ParseNumber(text.substr(slash + 1), denominator) || !(denominator > 0))
            return false;
        value = numerator / denominator;
    } else if (!ParseNumber(text, value)) {
        return false;
    }
    // Tested on the quotient, so "30/2" gives 15 and fails, leaving seconds untouched.
    if (!(value > 0) || value > kMaxStepSeconds || !std::isfinite(value)) return false;
    seconds = value;
    return true;
}

}  // namespace eng
