// `netdemo hash NAME...`: the numbers the package puts on the wire for names, so that an author can match a
// number in a log line with a name: a remote call's 32-bit function hash and a message type's 16-bit id.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace netdemo {

CLI::App* AddHashCommand(CLI::App& app, std::vector<std::string>& names);
// One line per name: the name, its function hash and its message id, each in decimal and hex.
int RunHash(const std::vector<std::string>& names, std::ostream& out);

}  // namespace netdemo
