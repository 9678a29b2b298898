/*
 * Registers the hash subcommand and prints both hashes of each given name. The parser writes into
 * the vector passed to AddHashCommand, so that vector must live until parsing is done.
 */
#include "HashCommand.h"

#include <cstdio>

#include "platform/net/NetworkWriter.h"

namespace netdemo {

CLI::App* AddHashCommand(CLI::App& app, std::vector<std::string>& names) {
    auto* cmd = app.add_subcommand(
        "hash", "print the function hash (remote calls) and the message id (message types) of names");
    cmd->add_option("names", names, "full names, e.g. Tank::CmdFire or Framework.PPTransformState")
        ->required();
    return cmd;
}

int RunHash(const std::vector<std::string>& names, std::ostream& out) {
    for (const std::string& name : names) {
        const uint32_t hash = net::StableHash32(name);
        const uint16_t id = net::StableHash16(name);
        // Holds just the numbers, whose length is bounded; the name goes to the stream directly
        // and may have any length.
        char line[128];
        std::snprintf(line, sizeof line, "function hash %u (0x%08X)  message id %u (0x%04X)  ", hash, hash,
                      static_cast<unsigned>(id), static_cast<unsigned>(id));
        out << line << name << "\n";
    }
    return 0;
}

}  // namespace netdemo
