// `netdemo wire encode|decode`: transform state bodies between JSON Lines and lowercase hex.
#pragma once

#include <iosfwd>

namespace netdemo {

// Each non-empty input line becomes one output line. A bad line is reported on `err` with its line number;
// the return value is then 2 (lines after it are still converted), else 0.
int WireEncode(std::istream& in, std::ostream& out, std::ostream& err);
int WireDecode(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace netdemo
